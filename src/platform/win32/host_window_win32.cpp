#include <windows.h>

#include "platform/host_window.hpp"

namespace platform {
namespace {

struct Enumeration {
  WindowVisitor visitor;
  void* context;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
  auto* e = reinterpret_cast<Enumeration*>(param);
  return e->visitor(window, e->context) ? TRUE : FALSE;
}

HWND H(WindowHandle window) { return static_cast<HWND>(window); }

}  // namespace

void EnumerateTopLevelWindows(WindowVisitor visitor, void* context) {
  Enumeration e{visitor, context};
  EnumWindows(Visit, reinterpret_cast<LPARAM>(&e));
}

std::uint32_t WindowProcessId(WindowHandle window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(H(window), &pid);
  return pid;
}

bool WindowVisible(WindowHandle window) { return IsWindowVisible(H(window)) != 0; }
bool WindowMinimized(WindowHandle window) { return IsIconic(H(window)) != 0; }

bool WindowClassName(WindowHandle window, char* buffer, std::size_t size) {
  return GetClassNameA(H(window), buffer, static_cast<int>(size)) > 0;
}

bool WindowClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height) {
  RECT r{};
  if (!GetClientRect(H(window), &r)) return false;
  width = r.right;
  height = r.bottom;
  return true;
}

bool WindowClientOrigin(WindowHandle window, std::int32_t& x, std::int32_t& y) {
  POINT p{0, 0};
  if (!ClientToScreen(H(window), &p)) return false;
  x = p.x;
  y = p.y;
  return true;
}

}  // namespace platform
