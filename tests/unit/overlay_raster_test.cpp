// The Linux overlay painter: text placement and cutting, the dot, and the PNG
// pictures it saves.
#include <gtest/gtest.h>

#include "platform/posix/bitmap_font.hpp"
#include "platform/posix/raster_canvas.hpp"
#include "platform/standin.hpp"

namespace {

using platform::PixelRect;
using platform::RasterCanvas;
using platform::standin::Picture;

constexpr std::uint32_t kInk = 0x00FFFFFF;

// Columns that hold at least one pixel of a colour.
std::pair<int, int> InkColumns(const Picture& p, std::uint32_t colour) {
  int first = p.width, last = -1;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      if (p.At(x, y) != colour) continue;
      first = std::min(first, x);
      last = std::max(last, x);
    }
  }
  return {first, last};
}

TEST(OverlayRaster, FitsTextOrCutsItWithAnEllipsis) {
  const std::u32string text = U"Invincible - viewer";  // 19 characters, 113 pixels
  struct Case {
    int width;
    std::u32string expected;
  };
  const Case cases[] = {
      {113, text}, {500, text}, {112, U"Invincible - vi..."}, {23, U"I..."}, {18, U"..."}, {17, U"..."}, {16, U".."}, {0, U""}, {-5, U""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    EXPECT_EQ(platform::FitWithEllipsis(text, c.width), c.expected);
  }
  EXPECT_EQ(platform::DecodeUtf8("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB2"), (std::u32string{U'a', 0xE9, 0x20AC, 0x1F3B2}));
  EXPECT_EQ(platform::DecodeUtf8("\xC3(\xFF"), (std::u32string{0xFFFD, U'(', 0xFFFD}));
}

TEST(OverlayRaster, TextIsRightAlignedAndClippedToItsBox) {
  RasterCanvas canvas(200, 40);
  canvas.DrawTextRight({8, 8, 152, 25}, kInk, "HI");
  auto [first, last] = InkColumns(canvas.painting().picture, kInk);
  // "H" spans its full five columns, "I" its middle three: the text ends at 151.
  EXPECT_EQ(first, 152 - 11);
  EXPECT_EQ(last, 151 - 1);

  RasterCanvas longText(200, 40);
  longText.DrawTextRight({50, 8, 100, 25}, kInk, std::string(40, 'W'));
  auto [lf, ll] = InkColumns(longText.painting().picture, kInk);
  EXPECT_GE(lf, 50);
  EXPECT_LT(ll, 100);
  EXPECT_EQ(longText.painting().texts.at(0).text, "WWWWW...");  // 8 x 6 - 1 = 47 pixels
  // Glyph rows sit 5 pixels below the box top; nothing above or below the box.
  const Picture& p = longText.painting().picture;
  for (int x = 0; x < 200; ++x) {
    EXPECT_NE(p.At(x, 7), kInk);
    EXPECT_NE(p.At(x, 25), kInk);
  }
  EXPECT_EQ(p.At(100 - 47, 8 + 5), kInk);  // "W" row 0: #...#
  EXPECT_EQ(p.At(100 - 47 + 1, 8 + 5), 0u);
}

TEST(OverlayRaster, FillsAndDotStayInsideThePicture) {
  RasterCanvas canvas(20, 10);
  canvas.FillRect({-5, -5, 100, 100}, 0x00100C0C);
  canvas.FillEllipse({5, 0, 15, 10}, 0x004BDC5A);
  const Picture& p = canvas.painting().picture;
  EXPECT_EQ(p.At(0, 0), 0x00100C0Cu);
  EXPECT_EQ(p.At(19, 9), 0x00100C0Cu);
  EXPECT_EQ(p.At(10, 5), 0x004BDC5Au);
  EXPECT_EQ(p.At(5, 0), 0x00100C0Cu);
  EXPECT_EQ(p.At(14, 9), 0x00100C0Cu);
}

// --- PNG: read back with a reader of its own ---

std::uint32_t Crc(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::uint32_t U32(const std::string& s, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]));
}

// The raw scanlines of a PNG made of stored deflate blocks; fails the test on
// any broken checksum or structure.
std::string ReadStoredPng(const std::string& png, std::uint32_t& width, std::uint32_t& height) {
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  std::string idat;
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::uint32_t length = U32(png, at);
    std::string type = png.substr(at + 4, 4);
    std::string body = png.substr(at + 8, length);
    EXPECT_EQ(U32(png, at + 8 + length), Crc(type + body)) << type;
    if (type == "IHDR") {
      width = U32(body, 0);
      height = U32(body, 4);
      EXPECT_EQ(body.substr(8), std::string("\x08\x02\x00\x00\x00", 5));
    }
    if (type == "IDAT") idat += body;
    types.push_back(type);
    at += 12 + length;
  }
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  EXPECT_EQ((static_cast<unsigned char>(idat[0]) * 256 + static_cast<unsigned char>(idat[1])) % 31, 0);
  std::string raw;
  std::size_t at = 2;
  for (bool last = false; !last;) {
    last = (idat[at] & 1) != 0;
    EXPECT_EQ(idat[at] & 6, 0);  // stored
    std::size_t len = static_cast<unsigned char>(idat[at + 1]) | (static_cast<unsigned char>(idat[at + 2]) << 8);
    std::size_t nlen = static_cast<unsigned char>(idat[at + 3]) | (static_cast<unsigned char>(idat[at + 4]) << 8);
    EXPECT_EQ(len ^ 0xFFFF, nlen);
    raw += idat.substr(at + 5, len);
    at += 5 + len;
  }
  std::uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  EXPECT_EQ(U32(idat, at), (b << 16) | a);
  return raw;
}

TEST(OverlayRaster, PngHoldsThePixelsInRgbOrder) {
  for (auto [w, h] : {std::pair{1, 1}, std::pair{3, 2}, std::pair{200, 120}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    Picture picture;
    picture.width = w;
    picture.height = h;
    for (int i = 0; i < w * h; ++i) picture.pixels.push_back(static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF);
    std::uint32_t width = 0, height = 0;
    std::string raw = ReadStoredPng(platform::standin::EncodePng(picture), width, height);
    EXPECT_EQ(width, static_cast<std::uint32_t>(w));
    EXPECT_EQ(height, static_cast<std::uint32_t>(h));
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(h) * (1 + 3 * w));
    for (int y = 0; y < h; ++y) {
      EXPECT_EQ(raw[static_cast<std::size_t>(y) * (1 + 3 * w)], '\0');
      for (int x = 0; x < w; ++x) {
        std::uint32_t c = picture.At(x, y);  // 0x00BBGGRR
        std::size_t at = static_cast<std::size_t>(y) * (1 + 3 * w) + 1 + 3 * x;
        ASSERT_EQ(static_cast<unsigned char>(raw[at]), c & 0xFF);
        ASSERT_EQ(static_cast<unsigned char>(raw[at + 1]), (c >> 8) & 0xFF);
        ASSERT_EQ(static_cast<unsigned char>(raw[at + 2]), (c >> 16) & 0xFF);
      }
    }
  }
}

TEST(OverlayRaster, EveryPrintableCharacterHasItsOwnGlyph) {
  for (char32_t a = 0x21; a <= 0x7E; ++a) {
    EXPECT_NE(platform::font::Glyph(a), platform::font::Glyph(U' ')) << static_cast<char>(a);
    for (char32_t b = a + 1; b <= 0x7E; ++b) {
      EXPECT_NE(platform::font::Glyph(a), platform::font::Glyph(b)) << static_cast<char>(a) << static_cast<char>(b);
    }
  }
  EXPECT_EQ(platform::font::Glyph(0xE9), platform::font::Glyph(U'?'));
}

}  // namespace
