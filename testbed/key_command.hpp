#pragma once
// "key F8|F9 [hold MS]": presses a hotkey and lets it go again, so that the
// bridge's next hotkey polls see one press.
#include <string>

#include "testbed/console.hpp"

namespace testbed {

inline constexpr unsigned kDefaultKeyHoldMs = 150;  // three polls of the 50 ms hotkey timer

[[nodiscard]] Command KeyCommand();

// Per build: holds the key (a Windows virtual-key code) down for holdMs, at
// least long enough for the next poll to see it. False with a reason on failure.
bool PressKey(int virtualKey, unsigned holdMs, std::string& error);

}  // namespace testbed
