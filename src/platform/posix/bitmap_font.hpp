#pragma once
// A small fixed-pitch bitmap font for the Linux overlay painter: printable
// ASCII, 5 by 8 pixels per glyph (7 rows above the baseline, 1 below).
#include <array>
#include <cstdint>

namespace platform::font {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 8;
inline constexpr int kAdvance = kGlyphWidth + 1;

// One bit per pixel: bit (kGlyphWidth - 1 - x) of row y. Characters outside
// printable ASCII draw as '?'.
[[nodiscard]] const std::array<std::uint8_t, kGlyphHeight>& Glyph(char32_t ch);

}  // namespace platform::font
