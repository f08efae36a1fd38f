#pragma once
// Moves the game's save folder away from the player's ordinary saves: the
// game's own calls of CreateFileW and CreateDirectoryW are routed through hooks
// that turn a "Morvane" folder component into "MorvaneStormbell".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/file_api.hpp"
#include "support/md5.hpp"

namespace game {

// MD5 of the legacy redirector's "dinput8.dll".
inline constexpr support::Md5Digest kLegacyPackFingerprint = {0xe9, 0xb5, 0x97, 0xba, 0x6a, 0x65, 0x39, 0xb8,
                                                               0x71, 0xe1, 0x9c, 0xad, 0xd4, 0x77, 0x5e, 0x6e};
// Length, terminator included, of the hooks' rewritten-path buffer.
inline constexpr std::size_t kSavePathCapacity = 520;

// Once per process: hooks the game's imports unless the legacy pack (whose
// fingerprint tests may replace) is installed. Logs exactly one "hooks: " line.
void InstallSaveRedirect(const support::Md5Digest& legacyFingerprint = kLegacyPackFingerprint);
// Before the library goes away while the game runs: puts the real functions
// back into the import entries that still hold our hooks (an entry someone
// patched after us is left alone), and forgets the installation. False when
// the game may still call a hook (such an entry, or one that could not be
// written): then the hooks' code has to stay.
bool RemoveSaveRedirect();

// The redirection's process-wide state: installed once, and the real functions
// behind the patched imports.
struct SaveRedirectState {
  bool installed = false;
  void* realCreateFile = nullptr;
  void* realCreateDirectory = nullptr;
  // Forgets the installation (tests; the patched entries stay as they are).
  void Reset() { *this = SaveRedirectState(); }
};
SaveRedirectState& SaveRedirect();

// True when the game's folder holds the legacy pack's "dinput8.dll" (a file
// below 4 MiB whose MD5 digest is fingerprint).
[[nodiscard]] bool DetectLegacyPack(const support::Md5Digest& fingerprint = kLegacyPackFingerprint);

// Points the main module's import of functionName from moduleName at hook;
// previous receives what the entry held.
[[nodiscard]] bool PatchImport(std::string_view moduleName, std::string_view functionName, void* hook,
                               void** previous);

// The path with its first whole "Morvane" component turned into
// "MorvaneStormbell", written into buffer; null when the path is to be used
// unchanged (null, already redirected, no such component, or too long).
[[nodiscard]] const char16_t* RewriteSavePath(const char16_t* path, char16_t* buffer, std::size_t capacity);

void* MORVANE_WINAPI CreateFileHook(const char16_t* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                    void* security, std::uint32_t disposition, std::uint32_t flags, void* templateFile);
std::int32_t MORVANE_WINAPI CreateDirectoryHook(const char16_t* pathName, void* security);

}  // namespace game
