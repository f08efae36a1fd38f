#pragma once
// The game's file functions as its code calls them: the signatures of the
// Windows kernel32 functions through which a game creates, opens, moves,
// copies, deletes and looks for its files and folders, with the Windows x64
// calling convention on every build (the Linux stand-in game calls through the
// same convention, so hooks and real functions are interchangeable). Handles
// and pointers are void*, DWORD std::uint32_t, BOOL std::int32_t.
#include <cstdint>

#if defined(_WIN32)
#define MORVANE_WINAPI
#else
#define MORVANE_WINAPI __attribute__((ms_abi))
#endif

namespace platform {

using CreateFileWFn = void*(MORVANE_WINAPI*)(const char16_t* fileName, std::uint32_t desiredAccess,
                                              std::uint32_t shareMode, void* security, std::uint32_t disposition,
                                              std::uint32_t flags, void* templateFile);
using CreateFile2Fn = void*(MORVANE_WINAPI*)(const char16_t* fileName, std::uint32_t desiredAccess,
                                              std::uint32_t shareMode, std::uint32_t disposition, void* parameters);
using CreateDirectoryWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* pathName, void* security);
using CreateDirectoryExWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* templateName, const char16_t* pathName,
                                                           void* security);
// DeleteFileW, RemoveDirectoryW, GetFileAttributesW (whose result is a DWORD).
using PathOnlyFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* path);
using GetFileAttributesWFn = std::uint32_t(MORVANE_WINAPI*)(const char16_t* path);
using GetFileAttributesExWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* path, std::int32_t infoLevel,
                                                             void* information);
using SetFileAttributesWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* path, std::uint32_t attributes);
using MoveFileWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* from, const char16_t* to);
using MoveFileExWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* from, const char16_t* to, std::uint32_t flags);
using MoveFileWithProgressWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* from, const char16_t* to,
                                                              void* progress, void* data, std::uint32_t flags);
using CopyFileWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* from, const char16_t* to,
                                                  std::int32_t failIfExists);
using CopyFileExWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* from, const char16_t* to, void* progress,
                                                    void* data, std::int32_t* cancel, std::uint32_t flags);
using ReplaceFileWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* replaced, const char16_t* replacement,
                                                     const char16_t* backup, std::uint32_t flags, void* exclude,
                                                     void* reserved);
using FindFirstFileWFn = void*(MORVANE_WINAPI*)(const char16_t* pattern, void* findData);
using FindFirstFileExWFn = void*(MORVANE_WINAPI*)(const char16_t* pattern, std::int32_t infoLevel, void* findData,
                                                  std::int32_t searchOp, void* filter, std::uint32_t flags);

// CreateFileW's and CreateFile2's dispositions that make a file where none is.
inline constexpr std::uint32_t kCreateNew = 1;
inline constexpr std::uint32_t kCreateAlways = 2;
inline constexpr std::uint32_t kOpenAlways = 4;

}  // namespace platform
