#include <windows.h>

#include "platform/keys.hpp"

namespace platform {

bool KeyDown(int virtualKey) { return (static_cast<unsigned short>(GetAsyncKeyState(virtualKey)) & 0x8000u) != 0; }

}  // namespace platform
