#include "game/save_redirect.hpp"

#include <atomic>
#include <cstring>
#include <string>

#include "game/pe_imports.hpp"
#include "platform/files.hpp"
#include "platform/process_memory.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"

namespace game {
namespace {

constexpr std::u16string_view kGameFolder = u"Morvane";
constexpr std::u16string_view kSuffix = u"Stormbell";
constexpr std::u16string_view kRedirectedFolder = u"MorvaneStormbell";
constexpr std::uint64_t kLegacyPackMaxSize = 0x400000;
constexpr std::size_t kMaxPathUnits = 260;

std::size_t Length(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != u'\0') ++n;
  return n;
}

}  // namespace

// The real functions are written by PatchImport before it points an import at
// its hook, so a game thread calling through a freshly patched entry always
// finds them; they never change afterwards.
SaveRedirectState& SaveRedirect() {
  static SaveRedirectState* state = new SaveRedirectState();
  return *state;
}

const char16_t* RewriteSavePath(const char16_t* path, char16_t* buffer, std::size_t capacity) {
  if (path == nullptr) return nullptr;
  std::u16string_view text(path, Length(path));
  if (text.find(kRedirectedFolder) != std::u16string_view::npos) return nullptr;
  for (std::size_t at = text.find(kGameFolder); at != std::u16string_view::npos; at = text.find(kGameFolder, at + 1)) {
    std::size_t end = at + kGameFolder.size();
    bool whole = at > 0 && text[at - 1] == u'\\' && (end == text.size() || text[end] == u'\\' || text[end] == u'/');
    if (!whole) continue;
    std::size_t length = text.size() + kSuffix.size();
    if (length + 1 > capacity) return nullptr;
    std::memcpy(buffer, text.data(), end * sizeof(char16_t));
    std::memcpy(buffer + end, kSuffix.data(), kSuffix.size() * sizeof(char16_t));
    std::memcpy(buffer + end + kSuffix.size(), text.data() + end, (text.size() - end) * sizeof(char16_t));
    buffer[length] = u'\0';
    return buffer;
  }
  return nullptr;
}

bool DetectLegacyPack(const support::Md5Digest& fingerprint) {
  auto exe = platform::ExecutablePath();
  if (!exe || exe->size() >= kMaxPathUnits) return false;
  platform::PathString path = support::FolderWithSeparator(*exe) + u"dinput8.dll";
  auto size = platform::FileSize(path);
  if (!size || *size == 0 || *size >= kLegacyPackMaxSize) return false;
  auto content = platform::ReadWholeFile(path);
  if (!content || content->size() != *size) return false;
  return support::Md5(content->data(), content->size()) == fingerprint;
}

bool PatchImport(std::string_view moduleName, std::string_view functionName, void* hook, void** previous) {
  std::uint64_t* slot = FindImportSlot(reinterpret_cast<const void*>(platform::MainModuleBase()), moduleName, functionName);
  if (slot == nullptr) return false;
  std::uint32_t protection = 0;
  if (!platform::MakeWritable(slot, sizeof *slot, protection)) return false;
  *previous = reinterpret_cast<void*>(*slot);
  std::atomic_ref<std::uint64_t>(*slot).store(reinterpret_cast<std::uint64_t>(hook), std::memory_order_release);
  platform::RestoreProtection(slot, sizeof *slot, protection);
  return true;
}

void InstallSaveRedirect(const support::Md5Digest& legacyFingerprint) {
  SaveRedirectState& state = SaveRedirect();
  if (state.installed) return;
  state.installed = true;
  if (DetectLegacyPack(legacyFingerprint)) {
    support::Logger::log(support::kWarn,
                         "hooks: legacy SB dinput8.dll detected in game folder; deferring save redirect to it "
                         "(uninstall the legacy pack to migrate)");
    return;
  }
  bool cf = PatchImport("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&CreateFileHook),
                        &state.realCreateFile);
  bool cd = PatchImport("kernel32.dll", "CreateDirectoryW", reinterpret_cast<void*>(&CreateDirectoryHook),
                        &state.realCreateDirectory);
  if (cf && cd) {
    support::Logger::log(support::kInfo, "hooks: save folder redirected to 'MorvaneStormbell'");
  } else {
    support::Logger::log(support::kError, "hooks: FAILED to hook save file IO (cf=%d cd=%d)", cf ? 1 : 0, cd ? 1 : 0);
  }
}

namespace {

// Puts real back into the entry of functionName when it still holds hook. False
// when the game may still reach the hook through that entry: someone patched
// it after us (and calls on to us), or it could not be written.
bool Unpatch(std::string_view functionName, void* hook, void* real) {
  if (real == nullptr) return true;  // never patched
  std::uint64_t* slot = FindImportSlot(reinterpret_cast<const void*>(platform::MainModuleBase()), "kernel32.dll",
                                       functionName);
  if (slot == nullptr) return false;
  std::uint32_t protection = 0;
  if (!platform::MakeWritable(slot, sizeof *slot, protection)) return false;
  std::uint64_t expected = reinterpret_cast<std::uint64_t>(hook);
  bool restored = std::atomic_ref<std::uint64_t>(*slot).compare_exchange_strong(
      expected, reinterpret_cast<std::uint64_t>(real), std::memory_order_acq_rel);
  platform::RestoreProtection(slot, sizeof *slot, protection);
  return restored;
}

}  // namespace

bool RemoveSaveRedirect() {
  SaveRedirectState& state = SaveRedirect();
  if (!state.installed) return true;
  bool file = Unpatch("CreateFileW", reinterpret_cast<void*>(&CreateFileHook), state.realCreateFile);
  bool folder = Unpatch("CreateDirectoryW", reinterpret_cast<void*>(&CreateDirectoryHook), state.realCreateDirectory);
  // The real functions stay known: a game thread that took a hook just before
  // its entry was put back still calls on through them.
  state.installed = false;
  return file && folder;
}

void* MORVANE_WINAPI CreateFileHook(const char16_t* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                    void* security, std::uint32_t disposition, std::uint32_t flags,
                                    void* templateFile) {
  char16_t buffer[kSavePathCapacity];
  const char16_t* rewritten = RewriteSavePath(fileName, buffer, kSavePathCapacity);
  auto real = reinterpret_cast<platform::CreateFileWFn>(SaveRedirect().realCreateFile);
  return real(rewritten != nullptr ? rewritten : fileName, desiredAccess, shareMode, security,
                                       disposition, flags, templateFile);
}

std::int32_t MORVANE_WINAPI CreateDirectoryHook(const char16_t* pathName, void* security) {
  char16_t buffer[kSavePathCapacity];
  const char16_t* rewritten = RewriteSavePath(pathName, buffer, kSavePathCapacity);
  auto real = reinterpret_cast<platform::CreateDirectoryWFn>(SaveRedirect().realCreateDirectory);
  return real(rewritten != nullptr ? rewritten : pathName, security);
}

}  // namespace game
