#include "testbed/crash_command.hpp"

#include <iostream>

namespace testbed {

Command CrashCommand() {
  return Command{"crash", "crash", [](const Args& args) -> Reply {
                   if (!args.empty()) return Error("usage: crash");
                   // The reply goes out first: nothing is printed after the end.
                   std::cout << Ok("crashing; the bridge stays attached").Line() << std::endl;
                   EndProcessAtOnce(kCrashExitCode);
                 }};
}

}  // namespace testbed
