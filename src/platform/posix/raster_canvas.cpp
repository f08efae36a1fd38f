#include "platform/posix/raster_canvas.hpp"

#include <algorithm>

#include "platform/posix/bitmap_font.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

// Glyph rows start this far below the top of a text box, so that capitals sit
// where the Windows font puts them.
constexpr std::int32_t kTextTopOffset = 5;

std::int32_t TextWidth(std::size_t characters) {
  return characters == 0 ? 0 : static_cast<std::int32_t>(characters) * font::kAdvance - 1;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view utf8) { return utf8::ToCodePoints(utf8, utf8::Malformed::kOneByte); }

std::u32string FitWithEllipsis(const std::u32string& text, std::int32_t width) {
  if (TextWidth(text.size()) <= width) return text;
  const std::u32string dots = U"...";
  std::int32_t fitting = width < 0 ? 0 : (width + 1) / font::kAdvance;
  if (fitting <= 3) return dots.substr(0, static_cast<std::size_t>(std::max(fitting, 0)));
  return text.substr(0, static_cast<std::size_t>(fitting - 3)) + dots;
}

RasterCanvas::RasterCanvas(std::int32_t width, std::int32_t height) {
  painting_.picture.width = std::max(width, 0);
  painting_.picture.height = std::max(height, 0);
  painting_.picture.pixels.assign(
      static_cast<std::size_t>(painting_.picture.width) * static_cast<std::size_t>(painting_.picture.height), 0);
}

void RasterCanvas::Plot(std::int32_t x, std::int32_t y, const PixelRect& clip, ColorRef colour) {
  standin::Picture& p = painting_.picture;
  if (x < std::max(clip.left, 0) || y < std::max(clip.top, 0) || x >= std::min(clip.right, p.width) ||
      y >= std::min(clip.bottom, p.height)) {
    return;
  }
  p.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] = colour;
}

void RasterCanvas::FillRect(const PixelRect& rect, ColorRef colour) {
  for (std::int32_t y = rect.top; y < rect.bottom; ++y) {
    for (std::int32_t x = rect.left; x < rect.right; ++x) Plot(x, y, rect, colour);
  }
}

void RasterCanvas::FillEllipse(const PixelRect& rect, ColorRef colour) {
  double cx = (rect.left + rect.right) / 2.0, cy = (rect.top + rect.bottom) / 2.0;
  double rx = (rect.right - rect.left) / 2.0, ry = (rect.bottom - rect.top) / 2.0;
  if (rx <= 0 || ry <= 0) return;
  for (std::int32_t y = rect.top; y < rect.bottom; ++y) {
    for (std::int32_t x = rect.left; x < rect.right; ++x) {
      double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) Plot(x, y, rect, colour);
    }
  }
}

void RasterCanvas::DrawTextRight(const PixelRect& rect, ColorRef colour, std::string_view utf8) {
  std::u32string text = FitWithEllipsis(DecodeUtf8(utf8), rect.right - rect.left);
  std::int32_t x = rect.right - TextWidth(text.size());
  std::int32_t top = rect.top + kTextTopOffset;
  for (char32_t ch : text) {
    const auto& rows = font::Glyph(ch);
    for (std::int32_t gy = 0; gy < font::kGlyphHeight; ++gy) {
      for (std::int32_t gx = 0; gx < font::kGlyphWidth; ++gx) {
        if ((rows[static_cast<std::size_t>(gy)] >> (font::kGlyphWidth - 1 - gx)) & 1u) Plot(x + gx, top + gy, rect, colour);
      }
    }
    x += font::kAdvance;
  }
  painting_.texts.push_back({utf8::FromCodePoints(text), colour, rect.left, rect.top, rect.right, rect.bottom});
}

}  // namespace platform
