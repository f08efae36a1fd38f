#include "overlay/overlay_paint.hpp"

namespace overlay {
namespace {

constexpr std::int32_t kFirstLineY = 12;
constexpr std::int32_t kTextLeft = 8;
constexpr std::int32_t kTextRight = 452;
constexpr std::int32_t kTextRightBesideDot = 436;
constexpr std::int32_t kDotLeft = 442;
constexpr std::int32_t kDotSize = 10;

}  // namespace

void PaintOverlay(platform::OverlayCanvas& canvas, const std::vector<OverlayLine>& lines, std::int32_t linkState,
                  bool debug, std::int32_t width, std::int32_t height) {
  canvas.FillRect({0, 0, width, height}, colour::kBackground);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::int32_t y = kFirstLineY + kLineHeight * static_cast<std::int32_t>(i);
    std::int32_t right = kTextRight;
    if (i == 0 && !debug) {
      canvas.FillEllipse({kDotLeft, y, kDotLeft + kDotSize, y + kDotSize}, DotColour(linkState));
      right = kTextRightBesideDot;
    }
    canvas.DrawTextRight({kTextLeft, y - 4, right, y + 13}, lines[i].colour, lines[i].text);
  }
}

}  // namespace overlay
