// Keys on Windows: a real key press through the system's input queue, which
// the bridge's GetAsyncKeyState polls see whichever window has the focus.
#include <windows.h>

#include "testbed/key_command.hpp"

namespace testbed {
namespace {

// After the release, long enough for two 50 ms polls to see the key up, so
// that a press right after this one counts as a press of its own.
constexpr DWORD kReleasedMs = 120;

bool Send(int virtualKey, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = static_cast<WORD>(virtualKey);
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(static_cast<UINT>(virtualKey), MAPVK_VK_TO_VSC));
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  return SendInput(1, &input, sizeof input) == 1;
}

}  // namespace

bool PressKey(int virtualKey, unsigned holdMs, std::string& error) {
  if (!Send(virtualKey, false)) {
    error = "SendInput failed (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  Sleep(holdMs);
  if (!Send(virtualKey, true)) {
    error = "SendInput failed on release (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  Sleep(kReleasedMs);
  return true;
}

}  // namespace testbed
