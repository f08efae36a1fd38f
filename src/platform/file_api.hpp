#pragma once
// The game's file functions as its code calls them: the signatures of the
// Windows CreateFileW and CreateDirectoryW, with the Windows x64 calling
// convention on every build (the Linux stand-in game calls through the same
// convention, so hooks and real functions are interchangeable).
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
using CreateDirectoryWFn = std::int32_t(MORVANE_WINAPI*)(const char16_t* pathName, void* security);

}  // namespace platform
