// The hooks run on whatever thread the game calls from. They use their own
// stack buffers, the real functions recorded before an entry was pointed at
// them (never changed afterwards) and a count of the calls in flight.
#include "game/save_hooks.hpp"

#include <string>

#include "game/save_redirect.hpp"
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

// One path argument as the real function gets it.
class SavePath {
 public:
  // creates: the call makes something at the path, so its redirected folders
  // have to exist.
  SavePath(const char16_t* path, bool creates) : path_(path) {
    const char16_t* rewritten = RewriteSavePath(path, buffer_, kSavePathCapacity);
    if (rewritten == nullptr) return;
    path_ = rewritten;
    NoteRewrite(path, rewritten);
    if (creates) {
      for (const std::u16string& folder : RedirectedParents(rewritten)) MakeFolder(folder);
    }
  }
  SavePath(const SavePath&) = delete;
  SavePath& operator=(const SavePath&) = delete;
  [[nodiscard]] const char16_t* get() const { return path_; }

 private:
  // The first path rewritten in each start of the bridge goes to the log: the
  // player's proof that the saves are moved.
  static void NoteRewrite(const char16_t* from, const char16_t* to) {
    if (SaveRedirect().firstRewriteLogged.exchange(true, std::memory_order_acq_rel)) return;
    support::Logger::log(support::kInfo, "hooks: first save path redirected: '%s' -> '%s'",
                         platform::Narrow(from).c_str(), platform::Narrow(to).c_str());
  }

  char16_t buffer_[kSavePathCapacity];
  const char16_t* path_;
};

bool Creates(std::uint32_t disposition) {
  return disposition == kCreateNew || disposition == kCreateAlways || disposition == kOpenAlways;
}

void* MORVANE_WINAPI CreateFile2Hook(const char16_t* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                     std::uint32_t disposition, void* parameters) {
  InFlight call;
  SavePath path(fileName, Creates(disposition));
  return Real<platform::CreateFile2Fn>(SaveFunction::CreateFile2)(path.get(), desiredAccess, shareMode, disposition,
                                                                  parameters);
}

std::int32_t MORVANE_WINAPI CreateDirectoryExHook(const char16_t* templateName, const char16_t* pathName,
                                                  void* security) {
  InFlight call;
  SavePath from(templateName, false);
  SavePath path(pathName, true);
  return Real<platform::CreateDirectoryExWFn>(SaveFunction::CreateDirectoryEx)(from.get(), path.get(), security);
}

std::int32_t MORVANE_WINAPI RemoveDirectoryHook(const char16_t* pathName) {
  InFlight call;
  SavePath path(pathName, false);
  return Real<platform::PathOnlyFn>(SaveFunction::RemoveDirectory)(path.get());
}

std::int32_t MORVANE_WINAPI DeleteFileHook(const char16_t* fileName) {
  InFlight call;
  SavePath path(fileName, false);
  return Real<platform::PathOnlyFn>(SaveFunction::DeleteFile)(path.get());
}

std::int32_t MORVANE_WINAPI MoveFileHook(const char16_t* from, const char16_t* to) {
  InFlight call;
  SavePath source(from, false);
  SavePath target(to, true);
  return Real<platform::MoveFileWFn>(SaveFunction::MoveFile)(source.get(), target.get());
}

std::int32_t MORVANE_WINAPI MoveFileExHook(const char16_t* from, const char16_t* to, std::uint32_t flags) {
  InFlight call;
  SavePath source(from, false);
  SavePath target(to, true);
  return Real<platform::MoveFileExWFn>(SaveFunction::MoveFileEx)(source.get(), target.get(), flags);
}

std::int32_t MORVANE_WINAPI MoveFileWithProgressHook(const char16_t* from, const char16_t* to, void* progress,
                                                     void* data, std::uint32_t flags) {
  InFlight call;
  SavePath source(from, false);
  SavePath target(to, true);
  return Real<platform::MoveFileWithProgressWFn>(SaveFunction::MoveFileWithProgress)(source.get(), target.get(),
                                                                                     progress, data, flags);
}

std::int32_t MORVANE_WINAPI ReplaceFileHook(const char16_t* replaced, const char16_t* replacement,
                                            const char16_t* backup, std::uint32_t flags, void* exclude,
                                            void* reserved) {
  InFlight call;
  SavePath target(replaced, false);
  SavePath source(replacement, false);
  SavePath kept(backup, true);
  return Real<platform::ReplaceFileWFn>(SaveFunction::ReplaceFile)(target.get(), source.get(), kept.get(), flags,
                                                                   exclude, reserved);
}

std::int32_t MORVANE_WINAPI CopyFileHook(const char16_t* from, const char16_t* to, std::int32_t failIfExists) {
  InFlight call;
  SavePath source(from, false);
  SavePath target(to, true);
  return Real<platform::CopyFileWFn>(SaveFunction::CopyFile)(source.get(), target.get(), failIfExists);
}

std::int32_t MORVANE_WINAPI CopyFileExHook(const char16_t* from, const char16_t* to, void* progress, void* data,
                                           std::int32_t* cancel, std::uint32_t flags) {
  InFlight call;
  SavePath source(from, false);
  SavePath target(to, true);
  return Real<platform::CopyFileExWFn>(SaveFunction::CopyFileEx)(source.get(), target.get(), progress, data, cancel,
                                                                 flags);
}

void* MORVANE_WINAPI FindFirstFileHook(const char16_t* pattern, void* findData) {
  InFlight call;
  SavePath path(pattern, false);
  return Real<platform::FindFirstFileWFn>(SaveFunction::FindFirstFile)(path.get(), findData);
}

void* MORVANE_WINAPI FindFirstFileExHook(const char16_t* pattern, std::int32_t infoLevel, void* findData,
                                         std::int32_t searchOp, void* filter, std::uint32_t flags) {
  InFlight call;
  SavePath path(pattern, false);
  return Real<platform::FindFirstFileExWFn>(SaveFunction::FindFirstFileEx)(path.get(), infoLevel, findData, searchOp,
                                                                           filter, flags);
}

std::uint32_t MORVANE_WINAPI GetFileAttributesHook(const char16_t* fileName) {
  InFlight call;
  SavePath path(fileName, false);
  return Real<platform::GetFileAttributesWFn>(SaveFunction::GetFileAttributes)(path.get());
}

std::int32_t MORVANE_WINAPI GetFileAttributesExHook(const char16_t* fileName, std::int32_t infoLevel,
                                                    void* information) {
  InFlight call;
  SavePath path(fileName, false);
  return Real<platform::GetFileAttributesExWFn>(SaveFunction::GetFileAttributesEx)(path.get(), infoLevel,
                                                                                   information);
}

std::int32_t MORVANE_WINAPI SetFileAttributesHook(const char16_t* fileName, std::uint32_t attributes) {
  InFlight call;
  SavePath path(fileName, false);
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
  SavePath path(fileName, Creates(disposition));
  return Real<platform::CreateFileWFn>(SaveFunction::CreateFile)(path.get(), desiredAccess, shareMode, security,
                                                                disposition, flags, templateFile);
}

std::int32_t MORVANE_WINAPI CreateDirectoryHook(const char16_t* pathName, void* security) {
  InFlight call;
  SavePath path(pathName, true);
  return Real<platform::CreateDirectoryWFn>(SaveFunction::CreateDirectory)(path.get(), security);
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
