// Keys on Linux come from the stand-in that the host presses.
#include "platform/keys.hpp"
#include "platform/standin.hpp"

namespace platform {

bool KeyDown(int virtualKey) { return standin::ReadKey(virtualKey); }

}  // namespace platform
