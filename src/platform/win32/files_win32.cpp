#include <windows.h>
#include <shlobj.h>

#include "platform/files.hpp"

namespace platform {
namespace {

constexpr DWORD kMaxPath = 260;
constexpr int kLocalAppDataFolder = 0x1C;

const wchar_t* W(const PathString& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }

std::optional<PathString> FromBuffer(const wchar_t* buffer, DWORD length) {
  if (length == 0 || length >= kMaxPath) return std::nullopt;
  return PathString(reinterpret_cast<const char16_t*>(buffer), length);
}

}  // namespace

std::optional<PathString> ModuleFilePath(ModuleHandle module) {
  if (module == nullptr) return std::nullopt;
  wchar_t buffer[kMaxPath] = {};
  DWORD n = GetModuleFileNameW(static_cast<HMODULE>(module), buffer, kMaxPath);
  return FromBuffer(buffer, n);
}

std::optional<PathString> ExecutablePath() {
  wchar_t buffer[kMaxPath] = {};
  DWORD n = GetModuleFileNameW(nullptr, buffer, kMaxPath);
  return FromBuffer(buffer, n);
}

bool IsModuleLoaded(const PathString& path) {
  // Looks the module up without loading it or taking a reference.
  return GetModuleHandleW(reinterpret_cast<const wchar_t*>(path.c_str())) != nullptr;
}

PathString CurrentFolder(char16_t drive) {
  wchar_t small[kMaxPath];
  if (drive == 0) {
    DWORD n = GetCurrentDirectoryW(kMaxPath, small);
    if (n > 0 && n < kMaxPath) return PathString(reinterpret_cast<const char16_t*>(small), n);
    std::wstring large(n, L'\0');  // n: the size it needs, terminator included
    n = GetCurrentDirectoryW(static_cast<DWORD>(large.size()), large.data());
    if (n == 0 || n >= large.size()) return PathString();
    return PathString(reinterpret_cast<const char16_t*>(large.data()), n);
  }
  // The system keeps another drive's current folder in the variable "=X:".
  const wchar_t name[] = {L'=', static_cast<wchar_t>(drive), L':', L'\0'};
  DWORD n = GetEnvironmentVariableW(name, small, kMaxPath);
  if (n > 0 && n < kMaxPath) return PathString(reinterpret_cast<const char16_t*>(small), n);
  return PathString{drive, u':', u'\\'};
}

bool LastErrorIsPathNotFound() { return GetLastError() == ERROR_PATH_NOT_FOUND; }

std::optional<PathString> LocalAppDataFolder() {
  wchar_t buffer[kMaxPath] = {};
  if (FAILED(SHGetFolderPathW(nullptr, kLocalAppDataFolder, nullptr, 0, buffer))) return std::nullopt;
  return PathString(reinterpret_cast<const char16_t*>(buffer));
}

bool File::Write(const void* data, std::size_t size) {
  if (!IsOpen()) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(reinterpret_cast<HANDLE>(native_), data, static_cast<DWORD>(size), &written, nullptr);
  return ok && written == size;
}

bool File::Flush() { return IsOpen() && FlushFileBuffers(reinterpret_cast<HANDLE>(native_)) != 0; }

void File::Close() {
  if (IsOpen()) CloseHandle(reinterpret_cast<HANDLE>(native_));
  native_ = kInvalid;
}

File CreateFileReplacing(const PathString& path) {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<std::intptr_t>(h));
}

File OpenFileAppending(const PathString& path) {
  HANDLE h = CreateFileW(W(path), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<std::intptr_t>(h));
}

bool DeletePath(const PathString& path) { return DeleteFileW(W(path)) != 0; }
bool RenamePath(const PathString& from, const PathString& to) { return MoveFileW(W(from), W(to)) != 0; }
bool ReplacePath(const PathString& from, const PathString& to) {
  return MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}
bool CreateFolder(const PathString& path) { return CreateDirectoryW(W(path), nullptr) != 0; }

std::optional<std::vector<FolderEntry>> ListFolder(const PathString& path) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(W(path + u"\\*"), &found);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<FolderEntry> entries;
  do {
    PathString name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name == u"." || name == u"..") continue;
    entries.push_back({std::move(name), (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(search, &found));
  const bool complete = GetLastError() == ERROR_NO_MORE_FILES;
  FindClose(search);
  if (!complete) return std::nullopt;
  return entries;
}

bool CopyNewFile(const PathString& from, const PathString& to) { return CopyFileW(W(from), W(to), TRUE) != 0; }

// Opened without sharing: nobody else opens the file while this handle lives,
// and the system closes it when the process ends, however it ends.
File LockFileExclusively(const PathString& path) {
  HANDLE h = CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<std::intptr_t>(h));
}

// Shared for reading only: another process's exclusive lock, or a delete,
// is refused while it is open.
File CreateFileNew(const PathString& path) {
  HANDLE h = CreateFileW(W(path), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<std::intptr_t>(h));
}

std::vector<PathString> ListFiles(const PathString& folder) {
  std::vector<PathString> names;
  PathString pattern = folder;
  if (!pattern.empty() && pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(W(pattern), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    names.emplace_back(reinterpret_cast<const char16_t*>(found.cFileName));
  } while (FindNextFileW(h, &found) != 0);
  FindClose(h);
  return names;
}

std::uint32_t PathExistsError(const PathString& path) {
  if (GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES) return 0;
  return GetLastError();
}

std::optional<std::uint64_t> FileSize(const PathString& path) {
  HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  BOOL ok = GetFileSizeEx(h, &size);
  CloseHandle(h);
  if (!ok) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::string> ReadWholeFile(const PathString& path) {
  HANDLE h = CreateFileW(W(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string content;
  char buffer[4096];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
      CloseHandle(h);
      return std::nullopt;  // a read that failed part-way is no short file
    }
    if (n == 0) break;
    content.append(buffer, n);
  }
  CloseHandle(h);
  return content;
}

}  // namespace platform
