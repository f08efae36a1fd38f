#pragma once
// "overlay [lines|save FILE]" ("overlay" alone where the paint cannot be read):
// what the bridge's overlay window shows.
#include <cstdint>
#include <optional>
#include <string>

#include "testbed/console.hpp"

namespace testbed {

struct OverlayView {
  bool visible = false;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool topmost = false;
  int alpha = 255;
};

[[nodiscard]] Command OverlayCommand();

// Per build: the overlay window of this process, if there is one.
[[nodiscard]] std::optional<OverlayView> FindOverlayView();
// Per build: whether its last paint can be read (the linux stand-in keeps it).
[[nodiscard]] bool OverlayPaintReadable();
// Per build: the lines of its last paint, and its picture saved as a PNG file.
[[nodiscard]] Reply OverlayLinesReply();
[[nodiscard]] Reply SaveOverlayPicture(const std::string& path);

}  // namespace testbed
