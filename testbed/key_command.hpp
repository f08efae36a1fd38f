#pragma once
// "key NAME": a key press that the game passes on to the bridge. Until the
// overlay reads the real keyboard, the linux testbed hands F9 straight to the
// bridge's reconnect request.
#include <functional>
#include <string>

#include "testbed/console.hpp"

namespace testbed {

// Presses one key; replies as the console does. Empty when this build cannot
// press keys yet.
using KeyPress = std::function<Reply(const std::string& key)>;

[[nodiscard]] Command KeyCommand(KeyPress press);

}  // namespace testbed
