#include "core/game_window.hpp"

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "platform/standin.hpp"

namespace {

using platform::standin::Window;

Window Own(int width, int height) {
  Window w;
  w.processId = platform::CurrentProcessId();
  w.clientWidth = width;
  w.clientHeight = height;
  return w;
}

TEST(GameWindow, WhichWindowsCount) {
  struct Case {
    const char* name;
    Window window;
    bool counts;
  };
  Window other = Own(800, 600);
  other.processId += 1;
  Window hidden = Own(800, 600);
  hidden.visible = false;
  Window overlay = Own(800, 600);
  overlay.className = "mv_sb_overlay";
  Window minimised = Own(0, 0);
  minimised.minimized = true;
  Window hiddenMinimised = minimised;
  hiddenMinimised.visible = false;
  const Case cases[] = {
      {"plain 800x600", Own(800, 600), true},
      {"exactly 320x240", Own(320, 240), true},
      {"319 wide", Own(319, 600), false},
      {"239 high", Own(800, 239), false},
      {"negative size", Own(-5, 600), false},
      {"other process", other, false},
      {"hidden", hidden, false},
      {"the overlay", overlay, false},
      {"minimised, any size", minimised, true},
      {"minimised but hidden", hiddenMinimised, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::standin::Reset();
    platform::standin::AddWindow(c.window);
    EXPECT_EQ(core::GameWindowPresent(), c.counts);
  }
  platform::standin::Reset();
}

TEST(GameWindow, OverlayBeforeTheGameWindowIsSkipped) {
  platform::standin::Reset();
  Window overlay = Own(470, 300);
  overlay.className = "mv_sb_overlay";
  platform::standin::AddWindow(overlay);
  platform::standin::AddWindow(Own(100, 100));
  EXPECT_FALSE(core::GameWindowPresent());
  platform::standin::AddWindow(Own(1024, 768));
  EXPECT_TRUE(core::GameWindowPresent());
  platform::standin::Reset();
}

}  // namespace
