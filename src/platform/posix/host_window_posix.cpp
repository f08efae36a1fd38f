// The game's windows on Linux come from the stand-in that the host fills.
#include <algorithm>
#include <cstring>

#include "platform/host_window.hpp"
#include "platform/posix/standin_state.hpp"

namespace platform {

void EnumerateTopLevelWindows(WindowVisitor visitor, void* context) {
  for (WindowHandle window : standin::State().Windows()) {
    if (!visitor(window, context)) return;
  }
}

std::uint32_t WindowProcessId(WindowHandle window) {
  standin::Window w;
  return standin::State().GetWindow(window, w) ? w.processId : 0;
}

bool WindowVisible(WindowHandle window) {
  standin::Window w;
  return standin::State().GetWindow(window, w) && w.visible;
}

bool WindowMinimized(WindowHandle window) {
  standin::Window w;
  return standin::State().GetWindow(window, w) && w.minimized;
}

bool WindowClassName(WindowHandle window, char* buffer, std::size_t size) {
  standin::Window w;
  if (size == 0 || !standin::State().GetWindow(window, w)) return false;
  std::size_t n = std::min(w.className.size(), size - 1);
  std::memcpy(buffer, w.className.data(), n);
  buffer[n] = '\0';
  return true;
}

bool WindowClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height) {
  standin::Window w;
  if (!standin::State().GetWindow(window, w)) return false;
  width = w.minimized ? 0 : w.clientWidth;
  height = w.minimized ? 0 : w.clientHeight;
  return true;
}

bool WindowClientOrigin(WindowHandle window, std::int32_t& x, std::int32_t& y) {
  standin::Window w;
  if (!standin::State().GetWindow(window, w)) return false;
  x = w.x;
  y = w.y;
  return true;
}

}  // namespace platform
