#include <windows.h>

#include "testbed/crash_command.hpp"

namespace testbed {

// TerminateProcess sends no detach notification to the loaded libraries.
void EndProcessAtOnce(int exitCode) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(exitCode));
  for (;;) Sleep(INFINITE);
}

}  // namespace testbed
