#pragma once
// The stand-in game's own code and static pointers, as the linux testbed puts
// them into the PE image it maps (the windows testbed has the same instructions
// in its own executable, see win32/game_code_win32.cpp).
//
// Three small functions load the game's three static pointers with RIP-relative
// instructions; their bytes are what the bridge's signatures look for. A fourth,
// CreateNpc(block, kind), is the game's character creation: it starts with the
// bytes of the bridge's CreateNpc signature and, for kind 1, reads its fault
// pointer (faulting when "npcfault" made it unreadable) and calls the world's
// handler with the world and the block, in the Windows x64 convention.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "testbed/game/pe_image.hpp"

namespace testbed {

// Labels in the image.
inline constexpr const char* kGameDataManagerPointer = "game_data_manager";  // static pointer (data)
inline constexpr const char* kWorldChrManagerPointer = "world_chr_manager";  // static pointer (data)
inline constexpr const char* kGameStatePointer = "game_state";               // static pointer (data)
inline constexpr const char* kNpcContextPointer = "npc_context";             // CreateNpc's world (data)
inline constexpr const char* kNpcHandlerPointer = "npc_handler";             // CreateNpc's handler (data)
inline constexpr const char* kNpcFaultPointer = "npc_fault";                 // CreateNpc's fault pointer (data)
inline constexpr const char* kCreateNpc = "create_npc";                      // the function (code)
inline constexpr const char* kGameCodeBegin = "game_code_begin";
inline constexpr const char* kGameCodeEnd = "game_code_end";

inline constexpr const char* kCodeSection = ".text";
inline constexpr const char* kDataSection = ".data";

// The game ships its code packed, like a game behind a copy-protection stub:
// every byte between kGameCodeBegin and kGameCodeEnd XORed with kPackKey, until
// the start-up unpacks it. Until then no signature can be found in it.
inline constexpr std::uint8_t kPackKey = 0xA5;
// Packs or unpacks (the same operation) the bytes of [begin, end).
void TogglePacking(std::uint8_t* begin, std::uint8_t* end);

// The game builds the stand-in can be, as a game update would leave it:
// 1 the original; 2 its code moved (every signature found, at other
// addresses); 3 changed: CreateNpc and NotifyGameState no longer match their
// signatures, and an older copy of PlayerGameData makes the data manager's
// signature match twice (the first match is still the right one).
enum class GameBuild { Original = 1, Moved = 2, Changed = 3 };
[[nodiscard]] std::optional<GameBuild> GameBuildNumbered(long long number);

// One of the game's functions: its bytes, with its RIP-relative references
// (their displacements are 0 here, filled in where the code is placed).
struct GameCodePiece {
  const char* label;
  std::vector<std::uint8_t> bytes;
  std::vector<RipReference> references;
};
// The original build's functions in their order; each starts at a multiple of
// kGameCodeAlignment from the start of the game's code.
[[nodiscard]] const std::vector<GameCodePiece>& GameCodePieces();
[[nodiscard]] std::vector<std::size_t> GameCodeOffsets();
inline constexpr std::size_t kGameCodeAlignment = 16;
inline constexpr std::size_t kPlayerGameDataPiece = 1;  // GameCodePieces()[1]
// How far build 2 moves the functions.
inline constexpr std::size_t kMovedCodeSize = 0x300;

// Build 3's changes: one byte each, the code still valid. CreateNpc's
// "sub rsp, 28h" takes a REX prefix that changes nothing (4C instead of 48),
// NotifyGameState posts event 8 instead of 7.
struct CodeChange {
  const char* label;
  std::size_t offset;
  std::uint8_t byte;
};
inline constexpr CodeChange kChangedCode[] = {{kCreateNpc, 0, 0x4C}, {"notify_game_state", 17, 0x08}};
// Applies build 3's changes to a function's bytes.
void ApplyChangedCode(std::string_view label, std::uint8_t* bytes, std::size_t size);

// Adds the game's functions (as the build has them) and its static pointers.
void AddGameCode(PeImageBuilder& builder, GameBuild build = GameBuild::Original);

// The game's whole image: headers, code and data.
[[nodiscard]] PeImage BuildGameImage(GameBuild build = GameBuild::Original);

}  // namespace testbed
