#include "testbed/posix/save_io_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "platform/files.hpp"

namespace testbed {
namespace {

using platform::kCreateAlways;
constexpr std::intptr_t kInvalidHandle = -1;

struct StandinFolder {
  std::mutex lock;
  SaveLayout layout;
};

StandinFolder& Folder() {
  static StandinFolder* folder = new StandinFolder();
  return *folder;
}

// "C:\Game\save\x" -> "<game folder>/save/x"; empty when outside the game folder.
std::string OnDisk(const char16_t* gamePath) {
  std::lock_guard guard(Folder().lock);
  const SaveLayout& layout = Folder().layout;
  std::u16string path(gamePath);
  if (path.compare(0, layout.gameRoot.size(), layout.gameRoot) != 0) return {};
  std::u16string rest = path.substr(layout.gameRoot.size());
  for (char16_t& c : rest) {
    if (c == u'\\') c = u'/';
  }
  return layout.onDisk.string() + platform::Narrow(rest);
}

std::uint64_t Load(const std::uint64_t* entry) {
  return std::atomic_ref<std::uint64_t>(*const_cast<std::uint64_t*>(entry)).load(std::memory_order_acquire);
}

}  // namespace

void AddFileImports(PeImageBuilder& builder) {
  builder.Import("KERNEL32.dll", "CreateDirectoryW", reinterpret_cast<std::uint64_t>(&StandinCreateDirectoryW),
                 kCreateDirectoryEntry);
  builder.Import("KERNEL32.dll", "CreateFileW", reinterpret_cast<std::uint64_t>(&StandinCreateFileW),
                 kCreateFileEntry);
  builder.Import("KERNEL32.dll", "MoveFileExW", reinterpret_cast<std::uint64_t>(&StandinMoveFileExW),
                 kMoveFileExEntry);
  builder.Import("KERNEL32.dll", "DeleteFileW", reinterpret_cast<std::uint64_t>(&StandinDeleteFileW),
                 kDeleteFileEntry);
}

void SetStandinGameFolder(const SaveLayout& layout) {
  std::lock_guard guard(Folder().lock);
  Folder().layout = layout;
}

void* MORVANE_WINAPI StandinCreateFileW(const char16_t* fileName, std::uint32_t, std::uint32_t, void*,
                                        std::uint32_t disposition, std::uint32_t, void*) {
  std::string path = OnDisk(fileName);
  if (path.empty()) return reinterpret_cast<void*>(kInvalidHandle);
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (disposition == kCreateAlways ? O_TRUNC : 0);
  int fd = ::open(path.c_str(), flags, 0644);
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd < 0 ? kInvalidHandle : fd));
}

std::int32_t MORVANE_WINAPI StandinCreateDirectoryW(const char16_t* pathName, void*) {
  std::string path = OnDisk(pathName);
  return !path.empty() && ::mkdir(path.c_str(), 0755) == 0 ? 1 : 0;
}

std::int32_t MORVANE_WINAPI StandinMoveFileExW(const char16_t* from, const char16_t* to, std::uint32_t) {
  std::string source = OnDisk(from);
  std::string target = OnDisk(to);
  return !source.empty() && !target.empty() && ::rename(source.c_str(), target.c_str()) == 0 ? 1 : 0;
}

std::int32_t MORVANE_WINAPI StandinDeleteFileW(const char16_t* fileName) {
  std::string path = OnDisk(fileName);
  return !path.empty() && ::unlink(path.c_str()) == 0 ? 1 : 0;
}

bool ImportTableSaveIo::CreateFolder(const std::u16string& path) {
  auto createDirectory = reinterpret_cast<platform::CreateDirectoryWFn>(Load(entries_.createDirectory));
  if (createDirectory(path.c_str(), nullptr) != 0) return true;
  return errno == EEXIST;
}

bool ImportTableSaveIo::WriteNewFile(const std::u16string& path, const std::string& content) {
  auto createFile = reinterpret_cast<platform::CreateFileWFn>(Load(entries_.createFile));
  void* handle = createFile(path.c_str(), 0x40000000u /* write */, 0, nullptr, kCreateAlways, 0x80, nullptr);
  auto fd = static_cast<int>(reinterpret_cast<std::intptr_t>(handle));
  if (fd < 0) return false;
  bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  ::close(fd);
  return ok;
}

bool ImportTableSaveIo::MoveReplacing(const std::u16string& from, const std::u16string& to) {
  auto moveFile = reinterpret_cast<platform::MoveFileExWFn>(Load(entries_.moveFileEx));
  return moveFile(from.c_str(), to.c_str(), 1 /* replace existing */) != 0;
}

bool ImportTableSaveIo::Delete(const std::u16string& path) {
  auto deleteFile = reinterpret_cast<platform::PathOnlyFn>(Load(entries_.deleteFile));
  return deleteFile(path.c_str()) != 0;
}

}  // namespace testbed
