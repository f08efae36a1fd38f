#pragma once
// The hooks behind the game's imported file functions: each rewrites every
// path argument by the save-path rule (both paths of a move, copy or replace),
// makes the redirected folders a write needs, and calls the real function.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/file_api.hpp"

namespace game {

// Every kernel32 function through which a game makes, replaces, moves, copies,
// deletes or looks for its saves and their folders.
enum class SaveFunction : std::size_t {
  CreateFile,
  CreateFile2,
  CreateDirectory,
  CreateDirectoryEx,
  RemoveDirectory,
  DeleteFile,
  MoveFile,
  MoveFileEx,
  MoveFileWithProgress,
  ReplaceFile,
  CopyFile,
  CopyFileEx,
  FindFirstFile,
  FindFirstFileEx,
  GetFileAttributes,
  GetFileAttributesEx,
  SetFileAttributes,
  kCount
};
inline constexpr std::size_t kSaveFunctionCount = static_cast<std::size_t>(SaveFunction::kCount);

struct SaveHook {
  SaveFunction function;
  const char* name;  // the import's name in kernel32
  void* hook;
};

// One entry per SaveFunction, in its order.
[[nodiscard]] const std::array<SaveHook, kSaveFunctionCount>& SaveHooks();

void* MORVANE_WINAPI CreateFileHook(const char16_t* fileName, std::uint32_t desiredAccess, std::uint32_t shareMode,
                                    void* security, std::uint32_t disposition, std::uint32_t flags, void* templateFile);
std::int32_t MORVANE_WINAPI CreateDirectoryHook(const char16_t* pathName, void* security);

}  // namespace game
