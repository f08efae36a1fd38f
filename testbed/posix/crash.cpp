#include <cstdlib>

#include "testbed/crash_command.hpp"

namespace testbed {

void EndProcessAtOnce(int exitCode) { std::_Exit(exitCode); }

}  // namespace testbed
