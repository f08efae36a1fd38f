/*
 * Creates, writes, moves and deletes files through kernel32's wide-character calls and reduces
 * each outcome to true or false. Paths are UTF-16 and can be passed as wchar_t because that type
 * has 16 bits on Windows. The methods share no state.
 */
#include "testbed/win32/save_io_win32.hpp"

#include <windows.h>

namespace testbed {

bool Win32SaveIo::CreateFolder(const std::u16string& path) {
  const auto* name = reinterpret_cast<const wchar_t*>(path.c_str());
  // A name already taken counts as success. GetLastError must directly follow the failed call,
  // before another call can overwrite it.
  return CreateDirectoryW(name, nullptr) != 0 || GetLastError() == ERROR_ALREADY_EXISTS;
}

bool Win32SaveIo::WriteNewFile(const std::u16string& path, const std::string& content) {
  // CREATE_ALWAYS empties a file that already exists.
  HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
  CloseHandle(file);
  // A short write counts as failure too.
  return ok && written == content.size();
}

bool Win32SaveIo::MoveReplacing(const std::u16string& from, const std::u16string& to) {
  return MoveFileExW(reinterpret_cast<const wchar_t*>(from.c_str()), reinterpret_cast<const wchar_t*>(to.c_str()),
                     MOVEFILE_REPLACE_EXISTING) != 0;
}

bool Win32SaveIo::Delete(const std::u16string& path) {
  return DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str())) != 0;
}

}  // namespace testbed
