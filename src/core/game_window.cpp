#include "core/game_window.hpp"

#include <cstring>

#include "platform/clock.hpp"

namespace core {
namespace {
constexpr const char* kOverlayClass = "mv_sb_overlay";
constexpr std::int32_t kMinWidth = 320;
constexpr std::int32_t kMinHeight = 240;
}  // namespace

bool FindGameWindow(platform::WindowHandle window, void* context) {
  auto* probe = static_cast<WindowProbe*>(context);
  if (platform::WindowProcessId(window) != probe->processId || !platform::WindowVisible(window)) return true;
  char className[64] = {};
  if (platform::WindowClassName(window, className, sizeof className) && std::strcmp(className, kOverlayClass) == 0) {
    return true;
  }
  if (platform::WindowMinimized(window)) {
    probe->found = true;
    return false;
  }
  std::int32_t width = 0, height = 0;
  if (!platform::WindowClientSize(window, width, height)) return true;
  if (width < kMinWidth || height < kMinHeight) return true;
  probe->found = true;
  return false;
}

bool GameWindowPresent() {
  WindowProbe probe{platform::CurrentProcessId(), false};
  platform::EnumerateTopLevelWindows(FindGameWindow, &probe);
  return probe.found;
}

}  // namespace core
