#pragma once
// Pictures of the demo's windows build under Wine: parts of the virtual
// screen (the frame buffer that Xvfb keeps as an XWD file, named by
// MORVANE_SCREEN_XWD), saved as PNG files.
#include <string>

namespace demo {

struct ScreenBox {
  int x = 0, y = 0, width = 0, height = 0;
};

// Where the game's client area and the overlay lie, from the testbed's
// "window info" and "overlay" replies; false when a reply does not tell.
bool ParseClientBox(const std::string& reply, ScreenBox& box);
bool ParseOverlayBox(const std::string& reply, ScreenBox& box);

// Saves that part of the screen (cut to the screen) as path; false with error set.
bool SaveScreenPart(const ScreenBox& box, const std::string& path, std::string& error);

}  // namespace demo
