// Files on Linux. Windows-style separators in bridge paths become "/".
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/files.hpp"
#include "platform/posix/standin_state.hpp"

namespace platform {
namespace {

std::string FsPath(const PathString& path) {
  std::string out = Narrow(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return standin::State().OnDisk(out);
}

}  // namespace

std::optional<PathString> ModuleFilePath(ModuleHandle module) {
  if (module == nullptr) return std::nullopt;
  std::string path = standin::State().ModulePath();
  if (path.empty()) return std::nullopt;
  return Widen(path);
}

bool IsModuleLoaded(const PathString& path) { return standin::State().ModuleLoaded(FsPath(path)); }

std::optional<PathString> ExecutablePath() {
  std::string path = standin::State().ExecutablePath();
  if (path.empty()) return std::nullopt;
  return Widen(path);
}

PathString CurrentFolder(char16_t drive) {
  PathString current = standin::State().CurrentFolder();
  if (drive == 0 || (current.size() >= 2 && current[1] == u':' && (current[0] | 0x20) == (drive | 0x20))) {
    return current;
  }
  return PathString{drive, u':', u'\\'};
}

bool LastErrorIsPathNotFound() { return errno == ENOENT; }

// The XDG data folder, made if missing (the Windows folder always exists).
std::optional<PathString> LocalAppDataFolder() {
  std::string folder;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    folder = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folder = std::string(home) + "/.local/share";
  } else {
    return std::nullopt;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return Widen(folder);
}

bool File::Write(const void* data, std::size_t size) {
  if (!IsOpen()) return false;
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(native_), bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool File::Flush() {
  if (!IsOpen()) return false;
  while (::fsync(static_cast<int>(native_)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void File::Close() {
  if (IsOpen()) ::close(static_cast<int>(native_));
  native_ = kInvalid;
}

File CreateFileReplacing(const PathString& path) {
  int fd = ::open(FsPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd < 0 ? File() : File(fd);
}

File OpenFileAppending(const PathString& path) {
  int fd = ::open(FsPath(path).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  return fd < 0 ? File() : File(fd);
}

bool DeletePath(const PathString& path) { return ::unlink(FsPath(path).c_str()) == 0; }

bool RenamePath(const PathString& from, const PathString& to) {
  return ::rename(FsPath(from).c_str(), FsPath(to).c_str()) == 0;
}

// rename() replaces the target atomically.
bool ReplacePath(const PathString& from, const PathString& to) { return RenamePath(from, to); }

bool CreateFolder(const PathString& path) { return ::mkdir(FsPath(path).c_str(), 0755) == 0; }

std::optional<std::vector<FolderEntry>> ListFolder(const PathString& path) {
  std::error_code ec;
  std::vector<FolderEntry> entries;
  for (auto it = std::filesystem::directory_iterator(FsPath(path), ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    entries.push_back({Widen(it->path().filename().string()), it->is_directory()});
  }
  if (ec) return std::nullopt;
  return entries;
}

bool CopyNewFile(const PathString& from, const PathString& to) {
  std::error_code ec;
  return std::filesystem::copy_file(FsPath(from), FsPath(to), std::filesystem::copy_options::none, ec) && !ec;
}

// flock() locks belong to the open file: a second open of the same file, in this
// process or another, is refused until the first is closed.
File LockFileExclusively(const PathString& path) {
  const int fd = ::open(FsPath(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return File();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return File();
  }
  return File(fd);
}

File CreateFileNew(const PathString& path) {
  const int fd = ::open(FsPath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return File();
  (void)::flock(fd, LOCK_EX | LOCK_NB);  // new, so no one else holds it
  return File(fd);
}

std::vector<PathString> ListFiles(const PathString& folder) {
  std::vector<PathString> names;
  std::error_code error;
  for (std::filesystem::directory_iterator it(FsPath(folder), error), end; !error && it != end; it.increment(error)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    names.push_back(Widen(it->path().filename().string()));
  }
  return names;
}

std::uint32_t PathExistsError(const PathString& path) {
  struct stat st {};
  if (::stat(FsPath(path).c_str(), &st) == 0) return 0;
  switch (errno) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case ENAMETOOLONG: return 123;
    case EACCES: return 5;
    default: return 31;
  }
}

std::optional<std::uint64_t> FileSize(const PathString& path) {
  struct stat st {};
  std::string fs = FsPath(path);
  if (::stat(fs.c_str(), &st) != 0 || S_ISDIR(st.st_mode) || ::access(fs.c_str(), R_OK) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::string> ReadWholeFile(const PathString& path) {
  std::string fs = FsPath(path);
  struct stat st {};
  if (::stat(fs.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return std::nullopt;
  std::FILE* f = std::fopen(fs.c_str(), "rb");
  if (f == nullptr) return std::nullopt;
  std::string content;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) content.append(buffer, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return content;
}

}  // namespace platform
