// Keys on Linux: the bridge's hotkey polls read the platform stand-in.
#include "platform/standin.hpp"
#include "testbed/key_command.hpp"

namespace testbed {

bool PressKey(int virtualKey, unsigned holdMs, std::string&) {
  // Down for at least two reads, so one poll sees the press and the next one
  // sees it held, then up once the hold time has passed.
  platform::standin::PressKey(virtualKey, 2, holdMs);
  return true;
}

}  // namespace testbed
