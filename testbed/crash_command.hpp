#pragma once
// "crash": ends the game at once, as a crash would: no detach for the bridge,
// no clean-up, exit code kCrashExitCode.
#include "testbed/console.hpp"

namespace testbed {

inline constexpr int kCrashExitCode = 70;

[[nodiscard]] Command CrashCommand();

// Per build: ends the process now, running nothing on the way out (no exit
// handlers, no library detach notifications).
[[noreturn]] void EndProcessAtOnce(int exitCode);

}  // namespace testbed
