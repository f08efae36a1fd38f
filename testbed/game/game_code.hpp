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
#include <cstdint>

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

// Adds the game's functions and its static pointers.
void AddGameCode(PeImageBuilder& builder);

// The game's whole image: headers, code and data.
[[nodiscard]] PeImage BuildGameImage();

}  // namespace testbed
