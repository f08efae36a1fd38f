#pragma once
// Paths and files. Paths are UTF-16 and may use "\" as the separator on every
// target: the posix side turns it into "/" when it touches the file system.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

using PathString = std::u16string;
using ModuleHandle = void*;

// Full path of a loaded module (the bridge's own, as handed to the attach entry).
[[nodiscard]] std::optional<PathString> ModuleFilePath(ModuleHandle module);
// Full path of the host process's executable.
[[nodiscard]] std::optional<PathString> ExecutablePath();
// Whether the process has loaded the module at path (a full path; nothing is
// loaded by asking).
[[nodiscard]] bool IsModuleLoaded(const PathString& path);
// The process's current folder (drive 0), or the one the system keeps for
// another drive (its letter; the drive's root when it keeps none), as a full
// path. On Linux the stand-in's (standin::SetCurrentFolder).
[[nodiscard]] PathString CurrentFolder(char16_t drive);
// Whether the calling thread's last failed file call found no folder on the
// way to its path (Windows' "path not found"; ENOENT on Linux).
[[nodiscard]] bool LastErrorIsPathNotFound();
// The per-user local application-data folder.
[[nodiscard]] std::optional<PathString> LocalAppDataFolder();

// An open file for writing; closed when destroyed.
class File {
 public:
  File() = default;
  explicit File(std::intptr_t native) : native_(native) {}
  File(File&& other) noexcept : native_(other.native_) { other.native_ = kInvalid; }
  File& operator=(File&& other) noexcept {
    if (this != &other) {
      Close();
      native_ = other.native_;
      other.native_ = kInvalid;
    }
    return *this;
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { Close(); }

  [[nodiscard]] bool IsOpen() const { return native_ != kInvalid; }
  // One write call; true when every byte was written.
  bool Write(const void* data, std::size_t size);
  // Pushes what was written down to the disk; true when it got there.
  bool Flush();
  void Close();

  static constexpr std::intptr_t kInvalid = -1;

 private:
  std::intptr_t native_ = kInvalid;
};

// Creates the file anew (replacing any existing one) for writing; others may read it.
[[nodiscard]] File CreateFileReplacing(const PathString& path);
// Opens the file (made when missing) for writing at its end; others may read it.
[[nodiscard]] File OpenFileAppending(const PathString& path);
bool DeletePath(const PathString& path);
bool RenamePath(const PathString& from, const PathString& to);
// Renames over an existing file in one step: whoever opens `to` finds either the
// old file or the new one, whole.
bool ReplacePath(const PathString& from, const PathString& to);
bool CreateFolder(const PathString& path);
struct FolderEntry {
  PathString name;
  bool folder = false;
};
// What a folder holds ("." and ".." left out); nothing when it cannot be read.
[[nodiscard]] std::optional<std::vector<FolderEntry>> ListFolder(const PathString& path);
// Copies a file to where nothing is yet: never over an existing file.
bool CopyNewFile(const PathString& from, const PathString& to);
// 0 when something exists at the path, otherwise the platform's error number in
// its Windows numbering (2 file not found, 3 path not found, 123 invalid name, ...).
[[nodiscard]] std::uint32_t PathExistsError(const PathString& path);
// Size of an existing file; nothing when it cannot be opened for reading.
[[nodiscard]] std::optional<std::uint64_t> FileSize(const PathString& path);
// The whole content of a file opened for reading (others may read and write
// it); nothing when it cannot be opened or a read fails part-way.
[[nodiscard]] std::optional<std::string> ReadWholeFile(const PathString& path);

// Opens (creating it when missing) and locks the file for this process alone:
// another process that asks for the same lock gets a closed File until this one
// is closed, or the process ends (a crash included). A closed File also when
// the file cannot be opened.
[[nodiscard]] File LockFileExclusively(const PathString& path);

// Creates the file for writing only when nothing is at the path yet, and holds
// it for this process as LockFileExclusively does (others may read it): two
// processes never get the same new file. A closed File when something is there
// or the file cannot be made.
[[nodiscard]] File CreateFileNew(const PathString& path);
// The names of the files in a folder (no folders, no "." or ".."), in no
// particular order; empty when the folder cannot be read.
[[nodiscard]] std::vector<PathString> ListFiles(const PathString& folder);

// UTF-8 <-> UTF-16 helpers for paths.
[[nodiscard]] PathString Widen(std::string_view utf8);
[[nodiscard]] std::string Narrow(const PathString& utf16);

}  // namespace platform
