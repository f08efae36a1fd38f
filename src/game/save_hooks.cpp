// The hooks run on whatever thread the game calls from. They use the paths'
// own copies (as long as the paths are), the real functions recorded before
// an entry was pointed at them (never changed afterwards) and a count of the
// calls in flight.
#include "game/save_hooks.hpp"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/save_path.hpp"
#include "game/save_redirect.hpp"
#include "game/save_start.hpp"
#include "platform/files.hpp"
#include "support/logger.hpp"

namespace game {
namespace {

using platform::kCreateAlways;
using platform::kCreateNew;
using platform::kOpenAlways;

// One call through a hook, counted while it is in flight.
class InFlight {
 public:
  InFlight() { SaveRedirect().callsInFlight.fetch_add(1, std::memory_order_acq_rel); }
  ~InFlight() { SaveRedirect().callsInFlight.fetch_sub(1, std::memory_order_acq_rel); }
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
};

template <typename Fn>
Fn Real(SaveFunction function) {
  return reinterpret_cast<Fn>(SaveRedirect().real[static_cast<std::size_t>(function)].load(std::memory_order_acquire));
}

// The game's own CreateDirectoryW when we know it (on Linux the stand-in's,
// which knows the game's paths), else the system's.
bool MakeFolder(const std::u16string& path) {
  if (auto real = Real<platform::CreateDirectoryWFn>(SaveFunction::CreateDirectory)) {
    return real(path.c_str(), nullptr) != 0;
  }
  return platform::CreateFolder(path);
}

std::u16string LookUpFolder(char16_t drive) { return platform::CurrentFolder(drive); }

// What a path argument is to its call.
enum class Role {
  Uses,           // read, changed or removed where it is
  Makes,          // something is made there: a file, a folder, a move's or copy's target
  CopiedFromFor,  // a copy's source, read only: it stays where it is when the
                  // caller copies into the redirected tree itself
};

// One path argument as the real function gets it.
class SavePath {
 public:
  SavePath(const char16_t* path, Role role, SavePlace target = SavePlace::Elsewhere) : path_(path), role_(role) {
    if (path == nullptr) return;
    if (role == Role::CopiedFromFor && target == SavePlace::Redirected) return;
    try {
      decision_ = DecideSavePath(path, &LookUpFolder);
      if (decision_.place != SavePlace::Ordinary) return;
      path_ = decision_.path.c_str();
      NoteRewrite(path, path_);
      BeginRedirectedFolder(decision_);
    } catch (...) {
      // No memory to decide with: the call fails (an empty path names
      // nothing) rather than reach the ordinary folder, or throw into the game.
      decision_ = SavePathDecision{};
      path_ = u"";
    }
  }
  SavePath(const SavePath&) = delete;
  SavePath& operator=(const SavePath&) = delete;
  [[nodiscard]] const char16_t* get() const { return path_; }
  [[nodiscard]] SavePlace place() const { return decision_.place; }

  // After the real call failed: when it found no folder on the way to a
  // rewritten path it makes something at, makes the redirected folders down to
  // it. True when the call is worth making again.
  [[nodiscard]] bool MadeMissingFolders() const {
    if (role_ != Role::Makes || decision_.place != SavePlace::Ordinary || !platform::LastErrorIsPathNotFound()) {
      return false;
    }
    std::vector<std::u16string> folders = RedirectedParents(decision_);
    if (folders.empty()) return false;
    for (const std::u16string& folder : folders) MakeFolder(folder);
    return true;
  }

 private:
  // The first path rewritten in each start of the bridge goes to the log: the
  // player's proof that the saves are moved.
  static void NoteRewrite(const char16_t* from, const char16_t* to) {
    if (!SaveRedirect().logging.load(std::memory_order_acquire)) return;
    if (SaveRedirect().firstRewriteLogged.exchange(true, std::memory_order_acq_rel)) return;
    support::Logger::log(support::kInfo, "hooks: first save path redirected: '%s' -> '%s'",
                         platform::Narrow(from).c_str(), platform::Narrow(to).c_str());
  }

  SavePathDecision decision_;
  const char16_t* path_;
  Role role_;
};

// Calls call; when it failed for want of the redirected folders of a path it
// makes something at, makes them and calls once more. Nothing is made before
// the real call has said it needs it.
template <typename Call, typename Failed>
auto CallMaking(Call call, Failed failed, std::initializer_list<const SavePath*> made) {
  auto result = call();
  if (!failed(result)) return result;
  bool again = false;
  for (const SavePath* path : made) again = path->MadeMissingFolders() || again;
  return again ? call() : result;
}

bool FailedBool(std::int32_t result) { return result == 0; }
bool FailedHandle(void* handle) { return handle == reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)); }

Role OfDisposition(std::uint32_t disposition) {
  const bool makes = disposition == kCreateNew || disposition == kCreateAlways || disposition == kOpenAlways;
  return makes ? Role::Makes : Role::Uses;
}

void* MORVANE_WINAPI CreateFile2Hook(const char16_t* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                     std::uint32_t disposition, void* parameters) {
  InFlight call;
  SavePath path(fileName, OfDisposition(disposition));
  return CallMaking(
      [&] {
        return Real<platform::CreateFile2Fn>(SaveFunction::CreateFile2)(path.get(), desiredAccess, shareMode,
                                                                        disposition, parameters);
      },
      FailedHandle, {&path});
}

std::int32_t MORVANE_WINAPI CreateDirectoryExHook(const char16_t* templateName, const char16_t* pathName,
                                                  void* security) {
  InFlight call;
  SavePath from(templateName, Role::Uses);
  SavePath path(pathName, Role::Makes);
  return CallMaking(
      [&] {
        return Real<platform::CreateDirectoryExWFn>(SaveFunction::CreateDirectoryEx)(from.get(), path.get(), security);
      },
      FailedBool, {&path});
}

std::int32_t MORVANE_WINAPI RemoveDirectoryHook(const char16_t* pathName) {
  InFlight call;
  SavePath path(pathName, Role::Uses);
  return Real<platform::PathOnlyFn>(SaveFunction::RemoveDirectory)(path.get());
}

std::int32_t MORVANE_WINAPI DeleteFileHook(const char16_t* fileName) {
  InFlight call;
  SavePath path(fileName, Role::Uses);
  return Real<platform::PathOnlyFn>(SaveFunction::DeleteFile)(path.get());
}

std::int32_t MORVANE_WINAPI MoveFileHook(const char16_t* from, const char16_t* to) {
  InFlight call;
  SavePath source(from, Role::Uses);
  SavePath target(to, Role::Makes);
  return CallMaking([&] { return Real<platform::MoveFileWFn>(SaveFunction::MoveFile)(source.get(), target.get()); },
                    FailedBool, {&target});
}

std::int32_t MORVANE_WINAPI MoveFileExHook(const char16_t* from, const char16_t* to, std::uint32_t flags) {
  InFlight call;
  SavePath source(from, Role::Uses);
  SavePath target(to, Role::Makes);
  return CallMaking(
      [&] { return Real<platform::MoveFileExWFn>(SaveFunction::MoveFileEx)(source.get(), target.get(), flags); },
      FailedBool, {&target});
}

std::int32_t MORVANE_WINAPI MoveFileWithProgressHook(const char16_t* from, const char16_t* to, void* progress,
                                                     void* data, std::uint32_t flags) {
  InFlight call;
  SavePath source(from, Role::Uses);
  SavePath target(to, Role::Makes);
  return CallMaking(
      [&] {
        return Real<platform::MoveFileWithProgressWFn>(SaveFunction::MoveFileWithProgress)(source.get(), target.get(),
                                                                                           progress, data, flags);
      },
      FailedBool, {&target});
}

std::int32_t MORVANE_WINAPI ReplaceFileHook(const char16_t* replaced, const char16_t* replacement,
                                            const char16_t* backup, std::uint32_t flags, void* exclude,
                                            void* reserved) {
  InFlight call;
  SavePath target(replaced, Role::Uses);
  SavePath source(replacement, Role::Uses);
  SavePath kept(backup, Role::Makes);
  return CallMaking(
      [&] {
        return Real<platform::ReplaceFileWFn>(SaveFunction::ReplaceFile)(target.get(), source.get(), kept.get(), flags,
                                                                         exclude, reserved);
      },
      FailedBool, {&kept});
}

std::int32_t MORVANE_WINAPI CopyFileHook(const char16_t* from, const char16_t* to, std::int32_t failIfExists) {
  InFlight call;
  SavePath target(to, Role::Makes);
  SavePath source(from, Role::CopiedFromFor, target.place());
  return CallMaking(
      [&] { return Real<platform::CopyFileWFn>(SaveFunction::CopyFile)(source.get(), target.get(), failIfExists); },
      FailedBool, {&target});
}

std::int32_t MORVANE_WINAPI CopyFileExHook(const char16_t* from, const char16_t* to, void* progress, void* data,
                                           std::int32_t* cancel, std::uint32_t flags) {
  InFlight call;
  SavePath target(to, Role::Makes);
  SavePath source(from, Role::CopiedFromFor, target.place());
  return CallMaking(
      [&] {
        return Real<platform::CopyFileExWFn>(SaveFunction::CopyFileEx)(source.get(), target.get(), progress, data,
                                                                       cancel, flags);
      },
      FailedBool, {&target});
}

void* MORVANE_WINAPI FindFirstFileHook(const char16_t* pattern, void* findData) {
  InFlight call;
  SavePath path(pattern, Role::Uses);
  return Real<platform::FindFirstFileWFn>(SaveFunction::FindFirstFile)(path.get(), findData);
}

void* MORVANE_WINAPI FindFirstFileExHook(const char16_t* pattern, std::int32_t infoLevel, void* findData,
                                         std::int32_t searchOp, void* filter, std::uint32_t flags) {
  InFlight call;
  SavePath path(pattern, Role::Uses);
  return Real<platform::FindFirstFileExWFn>(SaveFunction::FindFirstFileEx)(path.get(), infoLevel, findData, searchOp,
                                                                           filter, flags);
}

std::uint32_t MORVANE_WINAPI GetFileAttributesHook(const char16_t* fileName) {
  InFlight call;
  SavePath path(fileName, Role::Uses);
  return Real<platform::GetFileAttributesWFn>(SaveFunction::GetFileAttributes)(path.get());
}

std::int32_t MORVANE_WINAPI GetFileAttributesExHook(const char16_t* fileName, std::int32_t infoLevel,
                                                    void* information) {
  InFlight call;
  SavePath path(fileName, Role::Uses);
  return Real<platform::GetFileAttributesExWFn>(SaveFunction::GetFileAttributesEx)(path.get(), infoLevel,
                                                                                   information);
}

std::int32_t MORVANE_WINAPI SetFileAttributesHook(const char16_t* fileName, std::uint32_t attributes) {
  InFlight call;
  SavePath path(fileName, Role::Uses);
  return Real<platform::SetFileAttributesWFn>(SaveFunction::SetFileAttributes)(path.get(), attributes);
}

template <typename Fn>
void* Address(Fn function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

void* MORVANE_WINAPI CreateFileHook(const char16_t* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                    void* security, std::uint32_t disposition, std::uint32_t flags,
                                    void* templateFile) {
  InFlight call;
  SavePath path(fileName, OfDisposition(disposition));
  return CallMaking(
      [&] {
        return Real<platform::CreateFileWFn>(SaveFunction::CreateFile)(path.get(), desiredAccess, shareMode, security,
                                                                      disposition, flags, templateFile);
      },
      FailedHandle, {&path});
}

std::int32_t MORVANE_WINAPI CreateDirectoryHook(const char16_t* pathName, void* security) {
  InFlight call;
  SavePath path(pathName, Role::Makes);
  return CallMaking(
      [&] { return Real<platform::CreateDirectoryWFn>(SaveFunction::CreateDirectory)(path.get(), security); },
      FailedBool, {&path});
}

const std::array<SaveHook, kSaveFunctionCount>& SaveHooks() {
  static const std::array<SaveHook, kSaveFunctionCount> hooks = {{
      {SaveFunction::CreateFile, "CreateFileW", Address(&CreateFileHook)},
      {SaveFunction::CreateFile2, "CreateFile2", Address(&CreateFile2Hook)},
      {SaveFunction::CreateDirectory, "CreateDirectoryW", Address(&CreateDirectoryHook)},
      {SaveFunction::CreateDirectoryEx, "CreateDirectoryExW", Address(&CreateDirectoryExHook)},
      {SaveFunction::RemoveDirectory, "RemoveDirectoryW", Address(&RemoveDirectoryHook)},
      {SaveFunction::DeleteFile, "DeleteFileW", Address(&DeleteFileHook)},
      {SaveFunction::MoveFile, "MoveFileW", Address(&MoveFileHook)},
      {SaveFunction::MoveFileEx, "MoveFileExW", Address(&MoveFileExHook)},
      {SaveFunction::MoveFileWithProgress, "MoveFileWithProgressW", Address(&MoveFileWithProgressHook)},
      {SaveFunction::ReplaceFile, "ReplaceFileW", Address(&ReplaceFileHook)},
      {SaveFunction::CopyFile, "CopyFileW", Address(&CopyFileHook)},
      {SaveFunction::CopyFileEx, "CopyFileExW", Address(&CopyFileExHook)},
      {SaveFunction::FindFirstFile, "FindFirstFileW", Address(&FindFirstFileHook)},
      {SaveFunction::FindFirstFileEx, "FindFirstFileExW", Address(&FindFirstFileExHook)},
      {SaveFunction::GetFileAttributes, "GetFileAttributesW", Address(&GetFileAttributesHook)},
      {SaveFunction::GetFileAttributesEx, "GetFileAttributesExW", Address(&GetFileAttributesExHook)},
      {SaveFunction::SetFileAttributes, "SetFileAttributesW", Address(&SetFileAttributesHook)},
  }};
  return hooks;
}

}  // namespace game
