#include "testbed/game/game_code.hpp"

namespace testbed {

namespace {

std::vector<GameCodePiece> Pieces() {
  std::vector<GameCodePiece> pieces;
  auto add = [&pieces](const char* label, std::vector<std::uint8_t> bytes, std::vector<RipReference> refs = {}) {
    pieces.push_back(GameCodePiece{label, std::move(bytes), std::move(refs)});
  };
  // PostGameEvent: xor eax, eax; ret
  add("post_game_event", {0x33, 0xC0, 0xC3});

  // PlayerGameData(): the data manager's player game data, or null.
  //   mov rax, [rip+game_data_manager]; test rax, rax; je .none;
  //   mov rax, [rax+10h]; ret; .none: xor eax, eax; ret
  add("player_game_data",
      {0x48, 0x8B, 0x05, 0, 0, 0, 0, 0x48, 0x85, 0xC0, 0x74, 0x05, 0x48, 0x8B, 0x40, 0x10, 0xC3, 0x31, 0xC0,
       0xC3},
      {{3, 7, kGameDataManagerPointer}});

  // WorldValue(out): copies a value of the world character manager; false without one.
  //   mov [rsp+8], rbx; push rdi; sub rsp, 20h; mov rbx, [rip+world_chr_manager];
  //   mov rdi, rcx; test rbx, rbx; je .none; mov eax, [rbx+10h]; mov [rdi], eax;
  //   mov al, 1; jmp .out; .none: xor al, al;
  //   .out: mov rbx, [rsp+30h]; add rsp, 20h; pop rdi; ret
  add("world_value",
      {0x48, 0x89, 0x5C, 0x24, 0x08, 0x57, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B, 0x1D, 0, 0, 0,
       0,    0x48, 0x8B, 0xF9, 0x48, 0x85, 0xDB, 0x74, 0x09, 0x8B, 0x43, 0x10, 0x89, 0x07, 0xB0, 0x01,
       0xEB, 0x02, 0x32, 0xC0, 0x48, 0x8B, 0x5C, 0x24, 0x30, 0x48, 0x83, 0xC4, 0x20, 0x5F, 0xC3},
      {{13, 17, kWorldChrManagerPointer}});

  // NotifyGameState(esi, bl): posts event 7 to the game-state object.
  //   sub rsp, 28h; mov rcx, [rip+game_state]; movzx r9d, bl; mov r8d, 7;
  //   mov edx, esi; call PostGameEvent; add rsp, 28h; ret
  add("notify_game_state",
      {0x48, 0x83, 0xEC, 0x28, 0x48, 0x8B, 0x0D, 0, 0, 0, 0, 0x44, 0x0F, 0xB6, 0xCB, 0x41, 0xB8,
       0x07, 0x00, 0x00, 0x00, 0x8B, 0xD6, 0xE8, 0, 0, 0, 0, 0x48, 0x83, 0xC4, 0x28, 0xC3},
      {{7, 11, kGameStatePointer}, {24, 28, "post_game_event"}});

  // CreateNpc(rcx = block, edx = kind): kind 1 creates a character from the
  // block, kind 3 gives the world, any other kind nothing.
  //   sub rsp, 28h; dec edx; je .spawn; dec edx; je .none; dec edx; jne .none;
  //   mov rcx, [rip+npc_context]; test rcx, rcx; je .none; mov rax, rcx; jmp .out
  //   .spawn: mov rax, [rip+npc_fault]; test rax, rax; je +2; mov eax, [rax];
  //   mov rdx, rcx; mov rcx, [rip+npc_context]; test rcx, rcx; je .none;
  //   mov rax, [rip+npc_handler]; test rax, rax; je .none; call rax; jmp .out
  //   .none: xor eax, eax; .out: add rsp, 28h; ret
  add(kCreateNpc,
      {0x48, 0x83, 0xEC, 0x28, 0xFF, 0xCA, 0x74, 0x19, 0xFF, 0xCA, 0x74, 0x42, 0xFF, 0xCA, 0x75,
       0x3E, 0x48, 0x8B, 0x0D, 0,    0,    0,    0,    0x48, 0x85, 0xC9, 0x74, 0x32, 0x48, 0x89,
       0xC8, 0xEB, 0x2F, 0x48, 0x8B, 0x05, 0,    0,    0,    0,    0x48, 0x85, 0xC0, 0x74, 0x02,
       0x8B, 0x00, 0x48, 0x89, 0xCA, 0x48, 0x8B, 0x0D, 0,    0,    0,    0,    0x48, 0x85, 0xC9,
       0x74, 0x10, 0x48, 0x8B, 0x05, 0,    0,    0,    0,    0x48, 0x85, 0xC0, 0x74, 0x04, 0xFF,
       0xD0, 0xEB, 0x02, 0x31, 0xC0, 0x48, 0x83, 0xC4, 0x28, 0xC3},
      {{0x13, 0x17, kNpcContextPointer},
       {0x24, 0x28, kNpcFaultPointer},
       {0x35, 0x39, kNpcContextPointer},
       {0x41, 0x45, kNpcHandlerPointer}});

  return pieces;
}

}  // namespace

const std::vector<GameCodePiece>& GameCodePieces() {
  static const std::vector<GameCodePiece> pieces = Pieces();
  return pieces;
}

std::vector<std::size_t> GameCodeOffsets() {
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  for (const GameCodePiece& piece : GameCodePieces()) {
    at = (at + kGameCodeAlignment - 1) / kGameCodeAlignment * kGameCodeAlignment;
    offsets.push_back(at);
    at += piece.bytes.size();
  }
  return offsets;
}

void AddGameCode(PeImageBuilder& image, GameBuild build) {
  const auto code = SectionKind::Code;
  image.Mark(kCodeSection, code, kGameCodeBegin);
  // Build 2: new code of the game's own lies before its functions, so every
  // one of them (and every signature) sits at another address.
  if (build == GameBuild::Moved) {
    image.Add(kCodeSection, code, "moved_code", std::vector<std::uint8_t>(kMovedCodeSize, 0xCC), {}, 1);
  }
  for (const GameCodePiece& piece : GameCodePieces()) {
    std::vector<std::uint8_t> bytes = piece.bytes;
    if (build == GameBuild::Changed) ApplyChangedCode(piece.label, bytes.data(), bytes.size());
    image.Add(kCodeSection, code, piece.label, std::move(bytes), piece.references, kGameCodeAlignment);
  }
  // Build 3 also keeps an older copy of PlayerGameData after its functions: the
  // data manager's signature matches twice.
  if (build == GameBuild::Changed) {
    const GameCodePiece& original = GameCodePieces()[kPlayerGameDataPiece];
    image.Add(kCodeSection, code, "player_game_data_old", original.bytes, original.references, kGameCodeAlignment);
  }
  image.Mark(kCodeSection, code, kGameCodeEnd);

  image.Reserve(kDataSection, SectionKind::Data, kGameDataManagerPointer, 8, 8);
  image.Reserve(kDataSection, SectionKind::Data, kWorldChrManagerPointer, 8, 8);
  image.Reserve(kDataSection, SectionKind::Data, kGameStatePointer, 8, 8);
  image.Reserve(kDataSection, SectionKind::Data, kNpcContextPointer, 8, 8);
  image.Reserve(kDataSection, SectionKind::Data, kNpcHandlerPointer, 8, 8);
  image.Reserve(kDataSection, SectionKind::Data, kNpcFaultPointer, 8, 8);
}


void ApplyChangedCode(std::string_view label, std::uint8_t* bytes, std::size_t size) {
  for (const CodeChange& change : kChangedCode) {
    if (label == change.label && change.offset < size) bytes[change.offset] = change.byte;
  }
}

std::optional<GameBuild> GameBuildNumbered(long long number) {
  switch (number) {
    case 1: return GameBuild::Original;
    case 2: return GameBuild::Moved;
    case 3: return GameBuild::Changed;
    default: return std::nullopt;
  }
}

void TogglePacking(std::uint8_t* begin, std::uint8_t* end) {
  for (std::uint8_t* p = begin; p < end; ++p) *p ^= kPackKey;
}

PeImage BuildGameImage(GameBuild build) {
  PeImageBuilder builder;
  AddGameCode(builder, build);
  return builder.Build();
}

}  // namespace testbed
