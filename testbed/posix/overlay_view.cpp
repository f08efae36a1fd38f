// The overlay on Linux: its window model and last painting in the stand-in.
#include <cstdio>

#include "platform/standin.hpp"
#include "testbed/overlay_command.hpp"

namespace testbed {
namespace {

constexpr const char* kOverlayClass = "mv_sb_overlay";

std::string Hex(std::uint32_t colourRef) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X%02X%02X", colourRef & 0xFF, (colourRef >> 8) & 0xFF, (colourRef >> 16) & 0xFF);
  return text;
}

bool LastPainting(platform::standin::Painting& painting, std::string& error) {
  platform::WindowHandle window = platform::standin::FindWindowOfClass(kOverlayClass);
  if (window == nullptr) {
    error = "no overlay window";
    return false;
  }
  if (!platform::standin::LastPainting(window, painting)) {
    error = "the overlay has not been painted yet";
    return false;
  }
  return true;
}

}  // namespace

std::optional<OverlayView> FindOverlayView() {
  platform::WindowHandle window = platform::standin::FindWindowOfClass(kOverlayClass);
  platform::standin::Window w;
  if (window == nullptr || !platform::standin::GetWindow(window, w)) return std::nullopt;
  return OverlayView{w.visible, w.x, w.y, w.clientWidth, w.clientHeight, w.topmost, w.alpha};
}

bool OverlayPaintReadable() { return true; }

Reply OverlayLinesReply() {
  platform::standin::Painting painting;
  std::string error;
  if (!LastPainting(painting, error)) return Error(error);
  std::string text;
  for (const auto& line : painting.texts) {
    if (!text.empty()) text += " | ";
    text += Hex(line.colour) + " " + line.text;
  }
  return Ok(text);
}

Reply SaveOverlayPicture(const std::string& path) {
  platform::standin::Painting painting;
  std::string error;
  if (!LastPainting(painting, error)) return Error(error);
  if (!platform::standin::SavePng(painting.picture, path)) return Error("could not write " + path);
  return Ok("saved " + std::to_string(painting.picture.width) + "x" + std::to_string(painting.picture.height));
}

}  // namespace testbed
