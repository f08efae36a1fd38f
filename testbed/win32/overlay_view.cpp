// The overlay on Windows: the bridge's real window, found among this process's
// top-level windows by its class.
#include <windows.h>

#include <cstring>

#include "testbed/overlay_command.hpp"

namespace testbed {
namespace {

// Carries the find out of Visit, which gets only one LPARAM from its caller; null means no match.
struct Search {
  HWND found = nullptr;
};

// TRUE keeps the enumeration going and FALSE ends it, so the first match wins. The process test is
// needed because another process can own a window of the same class name.
BOOL CALLBACK Visit(HWND window, LPARAM param) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char className[64] = {};
  if (pid != GetCurrentProcessId() || GetClassNameA(window, className, sizeof className) == 0 ||
      std::strcmp(className, "mv_sb_overlay") != 0) {
    return TRUE;
  }
  reinterpret_cast<Search*>(param)->found = window;
  return FALSE;
}

}  // namespace

std::optional<OverlayView> FindOverlayView() {
  Search search;
  // EnumWindows calls Visit before it returns, so the pointer to this local stays valid. Its
  // result says nothing useful here: it is zero on a find too.
  EnumWindows(Visit, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return std::nullopt;
  RECT r{};
  GetWindowRect(search.found, &r);
  OverlayView view;
  view.visible = IsWindowVisible(search.found) != 0;
  view.x = r.left;
  view.y = r.top;
  view.width = r.right - r.left;
  view.height = r.bottom - r.top;
  view.topmost = (GetWindowLongPtrW(search.found, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
  BYTE alpha = 255;
  DWORD flags = 0;
  // Alpha stays 255 unless LWA_ALPHA is set; with a colour key alone the byte does not count.
  if (GetLayeredWindowAttributes(search.found, nullptr, &alpha, &flags) && (flags & LWA_ALPHA) != 0) view.alpha = alpha;
  return view;
}

bool OverlayPaintReadable() { return false; }

Reply OverlayLinesReply() { return Error("overlay lines: only on the linux build (see the screenshot test)"); }
Reply SaveOverlayPicture(const std::string&) { return Error("overlay save: only on the linux build"); }

}  // namespace testbed
