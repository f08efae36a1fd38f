#pragma once
// The keyboard as global hotkeys see it, whichever window has the focus.
#include <cstdint>

namespace platform {

inline constexpr int kKeyF8 = 0x77;
inline constexpr int kKeyF9 = 0x78;

// True while the key (a Windows virtual-key code) is down: the high bit of its
// asynchronous state.
[[nodiscard]] bool KeyDown(int virtualKey);

}  // namespace platform
