#pragma once
// The Linux overlay painter: draws into an in-memory picture with the bitmap
// font, and remembers the texts it drew.
#include <string>
#include <vector>

#include "platform/layered_window.hpp"
#include "platform/standin.hpp"

namespace platform {

class RasterCanvas final : public OverlayCanvas {
 public:
  RasterCanvas(std::int32_t width, std::int32_t height);

  void FillRect(const PixelRect& rect, ColorRef colour) override;
  void FillEllipse(const PixelRect& rect, ColorRef colour) override;
  void DrawTextRight(const PixelRect& rect, ColorRef colour, std::string_view utf8) override;

  [[nodiscard]] const standin::Painting& painting() const { return painting_; }
  [[nodiscard]] standin::Painting Take() { return std::move(painting_); }

 private:
  void Plot(std::int32_t x, std::int32_t y, const PixelRect& clip, ColorRef colour);

  standin::Painting painting_;
};

// The characters of a UTF-8 text (malformed bytes become U+FFFD one by one).
[[nodiscard]] std::u32string DecodeUtf8(std::string_view utf8);
// The text as it fits in width pixels of the bitmap font: whole, or cut with "...".
[[nodiscard]] std::u32string FitWithEllipsis(const std::u32string& text, std::int32_t width);

}  // namespace platform
