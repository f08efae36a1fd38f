#pragma once
// The game's code signatures: instructions that load the three static pointers
// the game link is anchored on, and the start of the game's character creation. Wildcard bytes are stored as 00; only the mask
// decides.
#include <cstdint>
#include <string_view>

#include "game/signature_scan.hpp"

namespace game {

// A signature with the RIP-relative load inside it: the displacement's offset in
// the match and the length of the instruction that starts at the match.
struct AnchorSignature {
  const char* name;
  Signature signature;
  std::uint32_t dispOffset;
  std::uint32_t instrLength;
  bool required;
};

// mov rax, [rip+d]; test rax, rax; je +5; mov rax, [rax+??]; ret
inline constexpr std::uint8_t kGameDataManagerPattern[] = {0x48, 0x8B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x48, 0x85,
                                                 0xC0, 0x74, 0x05, 0x48, 0x8B, 0x40, 0x00, 0xC3};
inline constexpr std::string_view kGameDataManagerMask = "xxx????xxxxxxxx?x";

// (mov [rsp+??], rbx); push rdi; sub rsp, ??; mov rbx, [rip+d]; mov rdi, rcx;
// test rbx, rbx; je ??; mov ...
inline constexpr std::uint8_t kWorldChrManagerPattern[] = {0x5C, 0x24, 0x00, 0x57, 0x48, 0x83, 0xEC, 0x00,
                                                 0x48, 0x8B, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x48,
                                                 0x8B, 0xF9, 0x48, 0x85, 0xDB, 0x74, 0x00, 0x8B};
inline constexpr std::string_view kWorldChrManagerMask = "xx?xxxx?xxx????xxxxxxx?x";

// mov rcx, [rip+d]; movzx r9d, bl; mov r8d, 7; mov edx, esi
inline constexpr std::uint8_t kGameStatePattern[] = {0x48, 0x8B, 0x0D, 0x00, 0x00, 0x00, 0x00, 0x44, 0x0F, 0xB6,
                                                     0xCB, 0x41, 0xB8, 0x07, 0x00, 0x00, 0x00, 0x8B, 0xD6};
inline constexpr std::string_view kGameStateMask = "xxx????xxxxxxxxxxxx";

// Named as the log's "game::init" line names the anchors.
inline constexpr AnchorSignature kGameDataManagerSignature{"basea", {kGameDataManagerPattern, kGameDataManagerMask}, 3, 7, true};
inline constexpr AnchorSignature kWorldChrManagerSignature{"baseb", {kWorldChrManagerPattern, kWorldChrManagerMask}, 11, 15, true};
inline constexpr AnchorSignature kGameStateSignature{"gamestate", {kGameStatePattern, kGameStateMask}, 3, 7, false};

// The game's character creation, CreateNpc(block, kind); the function starts at
// the match. sub rsp, ??; dec edx; je ??; dec edx; je ??; dec edx; jne ??;
// mov rcx, [rip+d]; test rcx, rcx
inline constexpr std::uint8_t kCreateNpcPattern[] = {0x48, 0x83, 0xEC, 0x00, 0xFF, 0xCA, 0x74, 0x00, 0xFF,
                                                     0xCA, 0x74, 0x00, 0xFF, 0xCA, 0x75, 0x00, 0x48, 0x8B,
                                                     0x0D, 0x00, 0x00, 0x00, 0x00, 0x48, 0x85, 0xC9};
inline constexpr std::string_view kCreateNpcMask = "xxx?xxx?xxx?xxx?xxx????xxx";
inline constexpr Signature kCreateNpcSignature{kCreateNpcPattern, kCreateNpcMask};

// Every signature the bridge looks for, one bit each: what the game link and
// the effects need of a game build, and what the game-build check reports.
inline constexpr std::uint32_t kNeedsGameDataManager = 0x1;
inline constexpr std::uint32_t kNeedsWorldChrManager = 0x2;
inline constexpr std::uint32_t kNeedsGameState = 0x4;
inline constexpr std::uint32_t kNeedsCreateNpc = 0x8;
// The game link is ready with these two; every effect on the game needs them.
inline constexpr std::uint32_t kNeedsGameLink = kNeedsGameDataManager | kNeedsWorldChrManager;
inline constexpr std::uint32_t kNeedsEverything = kNeedsGameLink | kNeedsGameState | kNeedsCreateNpc;

struct GameSignature {
  const char* name;  // as the log and the check name it
  std::uint32_t bit;
  Signature signature;
  // An anchor's match loads a static pointer: the RIP-relative displacement's
  // offset in the match and the instruction's length. A function's (CreateNpc)
  // match is the function itself; both are 0.
  bool anchor;
  std::uint32_t dispOffset;
  std::uint32_t instrLength;
};

inline constexpr GameSignature kGameSignatures[] = {
    {kGameDataManagerSignature.name, kNeedsGameDataManager, kGameDataManagerSignature.signature, true, kGameDataManagerSignature.dispOffset, kGameDataManagerSignature.instrLength},
    {kWorldChrManagerSignature.name, kNeedsWorldChrManager, kWorldChrManagerSignature.signature, true, kWorldChrManagerSignature.dispOffset, kWorldChrManagerSignature.instrLength},
    {kGameStateSignature.name, kNeedsGameState, kGameStateSignature.signature, true, kGameStateSignature.dispOffset, kGameStateSignature.instrLength},
    {"CreateNpc", kNeedsCreateNpc, kCreateNpcSignature, false, 0, 0},
};

// The signature of a bit, or null.
[[nodiscard]] constexpr const GameSignature* SignatureOf(std::uint32_t bit) {
  for (const GameSignature& s : kGameSignatures) {
    if (s.bit == bit) return &s;
  }
  return nullptr;
}

static_assert(sizeof kGameDataManagerPattern == kGameDataManagerMask.size());
static_assert(sizeof kCreateNpcPattern == kCreateNpcMask.size());
static_assert(sizeof kWorldChrManagerPattern == kWorldChrManagerMask.size());
static_assert(sizeof kGameStatePattern == kGameStateMask.size());

}  // namespace game
