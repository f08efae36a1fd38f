#include "testbed/game/game_code.hpp"

namespace testbed {

void AddGameCode(PeImageBuilder& image) {
  const auto code = SectionKind::Code;
  image.Mark(kCodeSection, code, kGameCodeBegin);

  // PostGameEvent: xor eax, eax; ret
  image.Add(kCodeSection, code, "post_game_event", {0x33, 0xC0, 0xC3});

  // PlayerGameData(): the data manager's player game data, or null.
  //   mov rax, [rip+game_data_manager]; test rax, rax; je .none;
  //   mov rax, [rax+10h]; ret; .none: xor eax, eax; ret
  image.Add(kCodeSection, code, "player_game_data",
            {0x48, 0x8B, 0x05, 0, 0, 0, 0, 0x48, 0x85, 0xC0, 0x74, 0x05, 0x48, 0x8B, 0x40, 0x10, 0xC3, 0x31, 0xC0,
             0xC3},
            {{3, 7, kGameDataManagerPointer}});

  // WorldValue(out): copies a value of the world character manager; false without one.
  //   mov [rsp+8], rbx; push rdi; sub rsp, 20h; mov rbx, [rip+world_chr_manager];
  //   mov rdi, rcx; test rbx, rbx; je .none; mov eax, [rbx+10h]; mov [rdi], eax;
  //   mov al, 1; jmp .out; .none: xor al, al;
  //   .out: mov rbx, [rsp+30h]; add rsp, 20h; pop rdi; ret
  image.Add(kCodeSection, code, "world_value",
            {0x48, 0x89, 0x5C, 0x24, 0x08, 0x57, 0x48, 0x83, 0xEC, 0x20, 0x48, 0x8B, 0x1D, 0, 0, 0,
             0,    0x48, 0x8B, 0xF9, 0x48, 0x85, 0xDB, 0x74, 0x09, 0x8B, 0x43, 0x10, 0x89, 0x07, 0xB0, 0x01,
             0xEB, 0x02, 0x32, 0xC0, 0x48, 0x8B, 0x5C, 0x24, 0x30, 0x48, 0x83, 0xC4, 0x20, 0x5F, 0xC3},
            {{13, 17, kWorldChrManagerPointer}});

  // NotifyGameState(esi, bl): posts event 7 to the game-state object.
  //   sub rsp, 28h; mov rcx, [rip+game_state]; movzx r9d, bl; mov r8d, 7;
  //   mov edx, esi; call PostGameEvent; add rsp, 28h; ret
  image.Add(kCodeSection, code, "notify_game_state",
            {0x48, 0x83, 0xEC, 0x28, 0x48, 0x8B, 0x0D, 0, 0, 0, 0, 0x44, 0x0F, 0xB6, 0xCB, 0x41, 0xB8,
             0x07, 0x00, 0x00, 0x00, 0x8B, 0xD6, 0xE8, 0, 0, 0, 0, 0x48, 0x83, 0xC4, 0x28, 0xC3},
            {{7, 11, kGameStatePointer}, {24, 28, "post_game_event"}});

  image.Mark(kCodeSection, code, kGameCodeEnd);

  image.Reserve(kDataSection, SectionKind::Data, kGameDataManagerPointer, 8, 8);
  image.Reserve(kDataSection, SectionKind::Data, kWorldChrManagerPointer, 8, 8);
  image.Reserve(kDataSection, SectionKind::Data, kGameStatePointer, 8, 8);
}

void TogglePacking(std::uint8_t* begin, std::uint8_t* end) {
  for (std::uint8_t* p = begin; p < end; ++p) *p ^= kPackKey;
}

PeImage BuildGameImage() {
  PeImageBuilder builder;
  AddGameCode(builder);
  return builder.Build();
}

}  // namespace testbed
