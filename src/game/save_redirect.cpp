/*
 * Points the main module's kernel32 import entries at the save hooks, and can put the real
 * functions back. An install first looks for the legacy dinput8.dll and stands aside if the
 * process has loaded it; otherwise it walks SaveHooks() and patches each imported entry. The
 * shared SaveRedirectState ties the steps together: the real function is stored before an entry
 * changes, and the patched flags tell a later install to leave the entries alone and a removal
 * which ones to restore. Removal swaps entries back first and only then waits for callsInFlight to
 * reach zero.
 */
#include "game/save_redirect.hpp"

#include <string>

#include "game/pe_imports.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/process_memory.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"

namespace game {
namespace {

constexpr std::string_view kKernel32 = "kernel32.dll";
constexpr std::uint64_t kLegacyPackMaxSize = 0x400000;
constexpr std::size_t kMaxPathUnits = 260;

std::size_t Index(SaveFunction function) { return static_cast<std::size_t>(function); }

std::uint64_t* ImportSlot(std::string_view moduleName, std::string_view functionName) {
  return FindImportSlot(reinterpret_cast<const void*>(platform::MainModuleBase()), moduleName, functionName);
}

// Swaps the entry from expected to desired; false when it held something else
// or could not be made writable.
bool SwapEntry(std::uint64_t* slot, std::uint64_t expected, std::uint64_t desired) {
  std::uint32_t protection = 0;
  if (!platform::MakeWritable(slot, sizeof *slot, protection)) return false;
  // The strong form never fails spuriously, so false here means the entry really held another
  // value. The old protection goes back in either case.
  bool swapped =
      std::atomic_ref<std::uint64_t>(*slot).compare_exchange_strong(expected, desired, std::memory_order_acq_rel);
  platform::RestoreProtection(slot, sizeof *slot, protection);
  return swapped;
}

enum class Patch { NotImported, Hooked, Failed };

// Records the entry's real function, then points the entry at the hook.
Patch PatchSaveFunction(const SaveHook& hook) {
  SaveRedirectState& state = SaveRedirect();
  std::uint64_t* slot = ImportSlot(kKernel32, hook.name);
  if (slot == nullptr) return Patch::NotImported;
  const auto ours = reinterpret_cast<std::uint64_t>(hook.hook);
  // Read once and used both as the real function and as the value the swap expects: if another
  // patcher changes the entry in between, the swap fails instead of overwriting that change.
  std::uint64_t current = std::atomic_ref<std::uint64_t>(*slot).load(std::memory_order_acquire);
  if (current == ours) {
    // Ours already, with its real function unknown to this state: calling on
    // would loop. Only a crafted test gets here; the entry stays as it is.
    return state.real[Index(hook.function)].load() != nullptr ? Patch::Hooked : Patch::Failed;
  }
  // Stored before the swap, because a game thread can enter the hook the moment the entry changes
  // and needs the real function by then.
  state.real[Index(hook.function)].store(reinterpret_cast<void*>(current), std::memory_order_release);
  if (!SwapEntry(slot, current, ours)) return Patch::Failed;
  state.patched[Index(hook.function)] = true;
  return Patch::Hooked;
}

void Install(const support::Md5Digest& legacyFingerprint) {
  switch (DetectLegacyPack(legacyFingerprint)) {
    case LegacyPack::Running:
      support::Logger::log(support::kWarn,
                           "hooks: legacy SB dinput8.dll detected in game folder; deferring save redirect to it "
                           "(uninstall the legacy pack to migrate)");
      return;
    case LegacyPack::NotLoaded:
      support::Logger::log(support::kWarn,
                           "hooks: legacy SB dinput8.dll found in game folder, but the game has not loaded it; "
                           "redirecting the saves here instead");
      break;
    case LegacyPack::Absent: break;
  }
  // A function the module does not import stays false here without being added to failed, so the
  // two are told apart below.
  bool hooked[kSaveFunctionCount] = {};
  std::string failed;
  int count = 0;
  for (const SaveHook& hook : SaveHooks()) {
    Patch result = PatchSaveFunction(hook);
    hooked[Index(hook.function)] = result == Patch::Hooked;
    if (result == Patch::Hooked) ++count;
    if (result == Patch::Failed) failed += std::string(failed.empty() ? "" : ", ") + hook.name;
  }
  const bool cf = hooked[Index(SaveFunction::CreateFile)];
  const bool cd = hooked[Index(SaveFunction::CreateDirectory)];
  if (cf && cd && failed.empty()) {
    support::Logger::log(support::kInfo, "hooks: save folder redirected to 'MorvaneStormbell' (%d file functions)",
                         count);
  } else if (failed.empty()) {
    // Nothing failed to patch, but CreateFile or CreateDirectory is not imported: with only
    // CreateDirectory hooked this logs cf=0 cd=1.
    support::Logger::log(support::kError, "hooks: FAILED to hook save file IO (cf=%d cd=%d)", cf ? 1 : 0, cd ? 1 : 0);
  } else {
    support::Logger::log(support::kError, "hooks: FAILED to hook save file IO (cf=%d cd=%d; failed: %s)", cf ? 1 : 0,
                         cd ? 1 : 0, failed.c_str());
  }
}

}  // namespace

// Clears patched and real while the import entries keep their hooks. A later removal then skips
// those entries, and a later install finds its own hook with no real function and reports Failed.
void SaveRedirectState::Reset() {
  for (auto& r : real) r.store(nullptr);
  patched = {};
  callsInFlight.store(0);
  firstRewriteLogged.store(false);
  copyAtStart.store(true);
  folderBegun.store(0);
  logging.store(false);
}

// Allocated once and never deleted, so hooks that still run while the process exits do not meet a
// destroyed object.
SaveRedirectState& SaveRedirect() {
  static SaveRedirectState* state = new SaveRedirectState();
  return *state;
}

void SaveHooksStopLogging() { SaveRedirect().logging.store(false, std::memory_order_release); }

// A failed swap leaves its flag clear, so a start that patched nothing does not stop the next one
// from trying again.
bool SaveHooksInPlace() {
  for (bool p : SaveRedirect().patched) {
    if (p) return true;
  }
  return false;
}

// Cheap checks come first: the size limits keep an empty or large file from being read and hashed.
// An unreadable file, or an executable path of 260 units or more, also counts as Absent.
LegacyPack DetectLegacyPack(const support::Md5Digest& fingerprint) {
  auto exe = platform::ExecutablePath();
  if (!exe || exe->size() >= kMaxPathUnits) return LegacyPack::Absent;
  platform::PathString path = support::FolderWithSeparator(*exe) + u"dinput8.dll";
  auto size = platform::FileSize(path);
  if (!size || *size == 0 || *size >= kLegacyPackMaxSize) return LegacyPack::Absent;
  auto content = platform::ReadWholeFile(path);
  // The file may have changed between the size query and the read.
  if (!content || content->size() != *size) return LegacyPack::Absent;
  if (support::Md5(content->data(), content->size()) != fingerprint) return LegacyPack::Absent;
  return platform::IsModuleLoaded(path) ? LegacyPack::Running : LegacyPack::NotLoaded;
}

// True also when the entry already holds hook. Since previous is written before the swap, it can
// be set even when the result is false.
bool PatchImport(std::string_view moduleName, std::string_view functionName, void* hook, void** previous) {
  std::uint64_t* slot = ImportSlot(moduleName, functionName);
  if (slot == nullptr) return false;
  const auto ours = reinterpret_cast<std::uint64_t>(hook);
  std::uint64_t current = std::atomic_ref<std::uint64_t>(*slot).load(std::memory_order_acquire);
  if (current == ours) return true;
  *previous = reinterpret_cast<void*>(current);
  return SwapEntry(slot, current, ours);
}

void InstallSaveRedirect(const support::Md5Digest& legacyFingerprint) {
  SaveRedirectState& state = SaveRedirect();
  state.firstRewriteLogged.store(false);
  // Switched on before any entry is patched, since a hook can be called as soon as its entry
  // points to it.
  state.logging.store(true, std::memory_order_release);
  if (SaveHooksInPlace()) {
    // An earlier start of this image left them (an unload keeps them): the
    // entries lead to them already, with the real functions known. Patching
    // again could take a hook that calls on to ours for the real function.
    support::Logger::log(support::kInfo,
                         "hooks: save folder redirected to 'MorvaneStormbell' (the hooks of an earlier start are "
                         "still in place)");
    return;
  }
  Install(legacyFingerprint);
}

bool RemoveSaveRedirect(std::uint64_t waitMs) {
  SaveRedirectState& state = SaveRedirect();
  bool entriesBack = true;
  for (const SaveHook& hook : SaveHooks()) {
    const std::size_t i = Index(hook.function);
    if (!state.patched[i]) continue;
    std::uint64_t* slot = ImportSlot(kKernel32, hook.name);
    const auto real = reinterpret_cast<std::uint64_t>(state.real[i].load(std::memory_order_acquire));
    // Swaps only if the entry still holds our hook, so a later patch by someone else is not
    // undone.
    if (slot != nullptr && SwapEntry(slot, reinterpret_cast<std::uint64_t>(hook.hook), real)) {
      // The real function stays known: a call that took the hook just before
      // still calls on through it.
      state.patched[i] = false;
    } else {
      entriesBack = false;  // someone patched after us, and may call on to our hook
    }
  }
  // The wait runs even if an entry could not be restored. With waitMs 0 the counter is checked
  // once, and a call still in flight gives false at once.
  std::uint64_t deadline = platform::TickCount64() + waitMs;
  while (state.callsInFlight.load(std::memory_order_acquire) != 0) {
    if (platform::TickCount64() >= deadline) return false;
    platform::SleepMs(1);
  }
  return entriesBack;
}

}  // namespace game
