#pragma once
// Moves the game's save folder away from the player's ordinary saves: the
// game's own calls of kernel32's file functions (save_hooks.hpp) are routed
// through hooks that turn a "Morvane" folder component into
// "MorvaneStormbell". Once in place, the hooks stay until the process ends: an
// unload of the bridge keeps them (and the library's image for them), since
// the game may still hold a character that played with effects.
#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "game/save_hooks.hpp"
#include "game/save_path.hpp"
#include "support/md5.hpp"

namespace game {

// MD5 of the legacy redirector's "dinput8.dll".
inline constexpr support::Md5Digest kLegacyPackFingerprint = {0xe9, 0xb5, 0x97, 0xba, 0x6a, 0x65, 0x39, 0xb8,
                                                               0x71, 0xe1, 0x9c, 0xad, 0xd4, 0x77, 0x5e, 0x6e};

// At every start of the bridge. Hooks already in place (from an earlier start
// of this image) are kept as they are and never patched again; otherwise
// hooks every save function the main module imports, unless the legacy pack
// (whose fingerprint tests may replace) runs in the process. Logs exactly one
// "hooks: " line.
void InstallSaveRedirect(const support::Md5Digest& legacyFingerprint = kLegacyPackFingerprint);
// Whether some import entry may lead the game into a hook of ours: then the
// library's image has to stay as long as the process runs.
[[nodiscard]] bool SaveHooksInPlace();
// The bridge stops: from here on the hooks write nothing to the log.
void SaveHooksStopLogging();
// Only for an unload that cannot keep the image: puts the real functions back
// into the entries that still hold our hooks (an entry someone patched after
// us is left alone) and waits, at most waitMs, for the calls in flight through
// the hooks to leave them. True when no entry leads to a hook and no call is
// in flight any more.
[[nodiscard]] bool RemoveSaveRedirect(std::uint64_t waitMs);

// The redirection's process-wide state (the hooks find it with no argument of
// ours): the real function behind each patched import, recorded before the
// entry points at the hook and never changed afterwards.
struct SaveRedirectState {
  std::array<std::atomic<void*>, kSaveFunctionCount> real{};
  // Entries that hold our hook, or a hook someone put on top of ours.
  std::array<bool, kSaveFunctionCount> patched{};
  std::atomic<std::int32_t> callsInFlight{0};
  // This start has logged its first rewritten path.
  std::atomic<bool> firstRewriteLogged{false};
  // The redirected folder begins as a copy of the ordinary one (SaveStart).
  std::atomic<bool> copyAtStart{true};
  // How the process's first rewritten path began the redirected folder:
  // kNotBegun, kBeginning (one hook copies, the others wait), kBegun.
  std::atomic<int> folderBegun{0};
  // The hooks write to the log only while a start of the bridge runs: after an
  // unload they use nothing of the runtime's that the unload tears down (no
  // log, no lock), only atomics, the heap and the system's file functions.
  std::atomic<bool> logging{false};
  // Forgets everything (tests; the patched entries stay as they are).
  void Reset();
};
SaveRedirectState& SaveRedirect();

enum class LegacyPack {
  Absent,     // no fingerprinted "dinput8.dll" beside the game
  NotLoaded,  // there, but the game did not load it (it redirects nothing)
  Running,    // there and loaded in the process
};
// The legacy pack's "dinput8.dll" (a file below 4 MiB whose MD5 digest is
// fingerprint) in the game's folder, and whether the process loaded it.
[[nodiscard]] LegacyPack DetectLegacyPack(const support::Md5Digest& fingerprint = kLegacyPackFingerprint);

// Points the main module's import of functionName from moduleName at hook;
// previous receives what the entry held. An entry that holds hook already is
// left as it is and previous untouched: a hook is never its own real function.
[[nodiscard]] bool PatchImport(std::string_view moduleName, std::string_view functionName, void* hook,
                               void** previous);

}  // namespace game
