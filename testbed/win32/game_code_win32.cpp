// The game's code as real instructions in the executable's own .text, the same
// bytes as the linux testbed's image (game/game_code.cpp). This file comes
// first in the executable's link, so the functions come before the C and C++
// runtime's code, and theirs are the first matches of the bridge's signatures.
#include "testbed/win32/game_code_win32.hpp"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "testbed/game/game_code.hpp"

extern "C" {
void* morvane_game_data_manager = nullptr;
void* morvane_world_chr_manager = nullptr;
void* morvane_game_state = nullptr;
void* morvane_npc_context = nullptr;
void* morvane_npc_handler = nullptr;
void* morvane_npc_fault = nullptr;
extern const char morvane_game_code_begin[];
extern const char morvane_game_code_end[];
extern const char morvane_game_code_spare[];
extern const char morvane_game_code_spare_end[];
}

asm(".text\n"
    ".p2align 4\n"
    ".globl morvane_game_code_begin\n"
    ".globl morvane_game_code_end\n"
    "morvane_game_code_begin:\n"
    // PostGameEvent: xor eax, eax; ret
    "morvane_post_game_event:\n"
    "    .byte 0x33, 0xC0, 0xC3\n"
    ".p2align 4, 0xCC\n"
    // PlayerGameData(): the data manager's player game data, or null.
    "morvane_player_game_data:\n"
    "    movq morvane_game_data_manager(%rip), %rax\n"  // 48 8B 05 disp32
    "    .byte 0x48, 0x85, 0xC0\n"                      // test rax, rax
    "    .byte 0x74, 0x05\n"                            // je .none
    "    .byte 0x48, 0x8B, 0x40, 0x10\n"                // mov rax, [rax+10h]
    "    .byte 0xC3\n"                                  // ret
    "    .byte 0x31, 0xC0, 0xC3\n"                      // .none: xor eax, eax; ret
    ".p2align 4, 0xCC\n"
    // WorldValue(out): copies a value of the world character manager.
    "morvane_world_value:\n"
    "    .byte 0x48, 0x89, 0x5C, 0x24, 0x08\n"          // mov [rsp+8], rbx
    "    .byte 0x57\n"                                  // push rdi
    "    .byte 0x48, 0x83, 0xEC, 0x20\n"                // sub rsp, 20h
    "    movq morvane_world_chr_manager(%rip), %rbx\n"  // 48 8B 1D disp32
    "    .byte 0x48, 0x8B, 0xF9\n"                      // mov rdi, rcx
    "    .byte 0x48, 0x85, 0xDB\n"                      // test rbx, rbx
    "    .byte 0x74, 0x09\n"                            // je .none
    "    .byte 0x8B, 0x43, 0x10\n"                      // mov eax, [rbx+10h]
    "    .byte 0x89, 0x07\n"                            // mov [rdi], eax
    "    .byte 0xB0, 0x01\n"                            // mov al, 1
    "    .byte 0xEB, 0x02\n"                            // jmp .out
    "    .byte 0x32, 0xC0\n"                            // .none: xor al, al
    "    .byte 0x48, 0x8B, 0x5C, 0x24, 0x30\n"          // .out: mov rbx, [rsp+30h]
    "    .byte 0x48, 0x83, 0xC4, 0x20\n"                // add rsp, 20h
    "    .byte 0x5F, 0xC3\n"                            // pop rdi; ret
    ".p2align 4, 0xCC\n"
    // NotifyGameState(esi, bl): posts event 7 to the game-state object.
    "morvane_notify_game_state:\n"
    "    .byte 0x48, 0x83, 0xEC, 0x28\n"                // sub rsp, 28h
    "    movq morvane_game_state(%rip), %rcx\n"         // 48 8B 0D disp32
    "    .byte 0x44, 0x0F, 0xB6, 0xCB\n"                // movzx r9d, bl
    "    .byte 0x41, 0xB8, 0x07, 0x00, 0x00, 0x00\n"    // mov r8d, 7
    "    .byte 0x8B, 0xD6\n"                            // mov edx, esi
    "    call morvane_post_game_event\n"                // E8 rel32
    "    .byte 0x48, 0x83, 0xC4, 0x28\n"                // add rsp, 28h
    "    .byte 0xC3\n"                                  // ret
    ".p2align 4, 0xCC\n"
    // CreateNpc(rcx = block, edx = kind): kind 1 creates a character from the
    // block, kind 3 gives the world, any other kind nothing.
    // Its unwind data lets exceptions pass through it, as the game's compiler
    // gives every function that calls others.
    ".seh_proc morvane_create_npc\n"
    "morvane_create_npc:\n"
    "    .byte 0x48, 0x83, 0xEC, 0x28\n"                // sub rsp, 28h
    "    .seh_stackalloc 0x28\n"
    "    .seh_endprologue\n"
    "    .byte 0xFF, 0xCA, 0x74, 0x19\n"                // dec edx; je .spawn
    "    .byte 0xFF, 0xCA, 0x74, 0x42\n"                // dec edx; je .none
    "    .byte 0xFF, 0xCA, 0x75, 0x3E\n"                // dec edx; jne .none
    "    movq morvane_npc_context(%rip), %rcx\n"        // 48 8B 0D disp32
    "    .byte 0x48, 0x85, 0xC9, 0x74, 0x32\n"          // test rcx, rcx; je .none
    "    .byte 0x48, 0x89, 0xC8, 0xEB, 0x2F\n"          // mov rax, rcx; jmp .out
    "    movq morvane_npc_fault(%rip), %rax\n"          // .spawn: 48 8B 05 disp32
    "    .byte 0x48, 0x85, 0xC0, 0x74, 0x02\n"          // test rax, rax; je +2
    "    .byte 0x8B, 0x00\n"                            // mov eax, [rax] (faults when npcfault is on)
    "    .byte 0x48, 0x89, 0xCA\n"                      // mov rdx, rcx
    "    movq morvane_npc_context(%rip), %rcx\n"        // 48 8B 0D disp32
    "    .byte 0x48, 0x85, 0xC9, 0x74, 0x10\n"          // test rcx, rcx; je .none
    "    movq morvane_npc_handler(%rip), %rax\n"        // 48 8B 05 disp32
    "    .byte 0x48, 0x85, 0xC0, 0x74, 0x04\n"          // test rax, rax; je .none
    "    .byte 0xFF, 0xD0, 0xEB, 0x02\n"                // call rax; jmp .out
    "    .byte 0x31, 0xC0\n"                            // .none: xor eax, eax
    "    .byte 0x48, 0x83, 0xC4, 0x28, 0xC3\n"          // .out: add rsp, 28h; ret
    ".seh_endproc\n"
    "morvane_game_code_end:\n"
    // Room for the code of the other game builds (int3 until then).
    ".p2align 4, 0xCC\n"
    ".globl morvane_game_code_spare\n"
    ".globl morvane_game_code_spare_end\n"
    "morvane_game_code_spare:\n"
    "    .fill 0x400, 1, 0xCC\n"
    "morvane_game_code_spare_end:\n");

namespace testbed {
namespace {

std::uint8_t* CodeAt(const char* symbol) { return reinterpret_cast<std::uint8_t*>(const_cast<char*>(symbol)); }

bool IsPieceLabel(const std::string& label) {
  for (const GameCodePiece& piece : GameCodePieces()) {
    if (label == piece.label) return true;
  }
  return false;
}

// Adds delta to the displacement at at.
void ShiftDisplacement(std::uint8_t* at, std::int64_t delta) {
  std::int32_t displacement = 0;
  std::memcpy(&displacement, at, sizeof displacement);
  displacement = static_cast<std::int32_t>(displacement + delta);
  std::memcpy(at, &displacement, sizeof displacement);
}

// Runs change while the game's code and the spare room are writable.
bool ChangeCode(void (*change)(GameBuild), GameBuild build) {
  std::uint8_t* begin = CodeAt(morvane_game_code_begin);
  const SIZE_T size = static_cast<SIZE_T>(CodeAt(morvane_game_code_spare_end) - begin);
  DWORD old = 0;
  if (!VirtualProtect(begin, size, PAGE_EXECUTE_READWRITE, &old)) return false;
  change(build);
  DWORD ignored = 0;
  VirtualProtect(begin, size, old, &ignored);
  FlushInstructionCache(GetCurrentProcess(), begin, size);
  return true;
}

void ChangeToBuild(GameBuild build) {
  std::uint8_t* begin = CodeAt(morvane_game_code_begin);
  std::uint8_t* end = CodeAt(morvane_game_code_end);
  std::uint8_t* spare = CodeAt(morvane_game_code_spare);
  const std::vector<std::size_t> offsets = GameCodeOffsets();
  const std::vector<GameCodePiece>& pieces = GameCodePieces();
  if (build == GameBuild::Moved) {
    // Every function to the spare room, its references outside the game's
    // code following it; int3 where it was.
    const std::int64_t delta = spare - begin;
    std::memcpy(spare, begin, static_cast<std::size_t>(end - begin));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      for (const RipReference& ref : pieces[i].references) {
        if (!IsPieceLabel(ref.target)) ShiftDisplacement(spare + offsets[i] + ref.dispOffset, -delta);
      }
    }
    std::memset(begin, 0xCC, static_cast<std::size_t>(end - begin));
  } else if (build == GameBuild::Changed) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      ApplyChangedCode(pieces[i].label, begin + offsets[i], pieces[i].bytes.size());
    }
    // The older copy of PlayerGameData, after the game's code.
    const std::size_t i = kPlayerGameDataPiece;
    std::memcpy(spare, begin + offsets[i], pieces[i].bytes.size());
    for (const RipReference& ref : pieces[i].references) {
      ShiftDisplacement(spare + ref.dispOffset, (begin + offsets[i]) - spare);
    }
  }
}

}  // namespace

bool CheckExecutableGameCode(std::string& error) {
  const std::uint8_t* begin = CodeAt(morvane_game_code_begin);
  const std::vector<std::size_t> offsets = GameCodeOffsets();
  const std::vector<GameCodePiece>& pieces = GameCodePieces();
  const std::size_t codeSize = static_cast<std::size_t>(CodeAt(morvane_game_code_end) - begin);
  const std::size_t spareSize = static_cast<std::size_t>(CodeAt(morvane_game_code_spare_end) -
                                                         CodeAt(morvane_game_code_spare));
  if (codeSize > spareSize) {
    error = "the spare room for the game's code is smaller than the code";
    return false;
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    std::vector<std::uint8_t> expected = pieces[i].bytes;
    std::vector<std::uint8_t> actual(begin + offsets[i], begin + offsets[i] + expected.size());
    for (const RipReference& ref : pieces[i].references) {
      std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(ref.dispOffset), 4, 0);
      std::fill_n(actual.begin() + static_cast<std::ptrdiff_t>(ref.dispOffset), 4, 0);
    }
    if (offsets[i] + expected.size() > codeSize || expected != actual) {
      error = std::string("the executable's ") + pieces[i].label + " is not where or what game_code.cpp says";
      return false;
    }
  }
  return true;
}

bool ApplyExecutableGameBuild(GameBuild build) {
  if (build == GameBuild::Original) return true;
  return ChangeCode(ChangeToBuild, build);
}

bool WriteExecutableImage(const std::string& path, std::string& error) {
  const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const DWORD size = nt->OptionalHeader.SizeOfImage;
  std::vector<std::uint8_t> bytes(size, 0);
  for (DWORD offset = 0; offset < size;) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(base + offset, &region, sizeof region) == 0) break;
    const auto regionEnd = static_cast<DWORD>(std::min<std::uintptr_t>(
        size, reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize -
                  reinterpret_cast<std::uintptr_t>(base)));
    if (region.State == MEM_COMMIT && (region.Protect & (PAGE_NOACCESS | PAGE_GUARD)) == 0) {
      std::memcpy(bytes.data() + offset, base + offset, regionEnd - offset);
    }
    offset = regionEnd;
  }
  // The copy's headers describe it as a file laid out like memory: each
  // section's raw data at its RVA.
  auto* copy = reinterpret_cast<IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  const DWORD alignment = copy->OptionalHeader.SectionAlignment;
  copy->OptionalHeader.FileAlignment = alignment;
  copy->FileHeader.PointerToSymbolTable = 0;
  copy->FileHeader.NumberOfSymbols = 0;
  copy->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY] = IMAGE_DATA_DIRECTORY{0, 0};
  IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(copy);
  for (WORD i = 0; i < copy->FileHeader.NumberOfSections; ++i, ++section) {
    const DWORD rounded = (section->Misc.VirtualSize + alignment - 1) / alignment * alignment;
    section->PointerToRawData = section->VirtualAddress;
    section->SizeOfRawData = std::min<DWORD>(rounded, size - std::min(size, section->VirtualAddress));
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "could not write '" + path + "'";
    return false;
  }
  return true;
}

StaticPointers ExecutablePointers() {
  return StaticPointers{&morvane_game_data_manager, &morvane_world_chr_manager, &morvane_game_state,
                        &morvane_npc_context,       &morvane_npc_handler,       &morvane_npc_fault};
}

bool ToggleExecutableCodePacking() {
  auto* begin = reinterpret_cast<std::uint8_t*>(const_cast<char*>(morvane_game_code_begin));
  auto* end = reinterpret_cast<std::uint8_t*>(const_cast<char*>(morvane_game_code_end));
  const SIZE_T size = static_cast<SIZE_T>(end - begin);
  DWORD old = 0;
  if (!VirtualProtect(begin, size, PAGE_EXECUTE_READWRITE, &old)) return false;
  TogglePacking(begin, end);
  DWORD ignored = 0;
  VirtualProtect(begin, size, old, &ignored);
  FlushInstructionCache(GetCurrentProcess(), begin, size);
  return true;
}

}  // namespace testbed
