#pragma once
// What one paint of the overlay draws: the background, the status dot (normal
// mode) and one right-aligned text per line, 17 pixels apart.
#include <vector>

#include "overlay/overlay_model.hpp"
#include "platform/layered_window.hpp"

namespace overlay {

inline constexpr std::int32_t kWindowWidth = 460;

void PaintOverlay(platform::OverlayCanvas& canvas, const std::vector<OverlayLine>& lines, std::int32_t linkState,
                  bool debug, std::int32_t width, std::int32_t height);

}  // namespace overlay
