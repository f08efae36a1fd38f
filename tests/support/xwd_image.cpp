#include "support/xwd_image.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>

namespace testing_support {
namespace {

constexpr std::size_t kHeaderFields = 25;

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

int Channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = std::countr_zero(mask);
  std::uint32_t max = mask >> shift;
  return static_cast<int>(((pixel & mask) >> shift) * 255 / max);
}

}  // namespace

int ColourDistance(Rgb a, Rgb b) {
  return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

std::optional<ScreenImage> ParseXwd(const std::string& bytes, std::string& error) {
  if (bytes.size() < kHeaderFields * 4) {
    error = "too short for an XWD header";
    return std::nullopt;
  }
  std::uint32_t f[kHeaderFields];
  for (std::size_t i = 0; i < kHeaderFields; ++i) f[i] = BigEndian32(bytes, i * 4);
  const std::uint32_t headerSize = f[0], version = f[1], format = f[2], width = f[4], height = f[5];
  const std::uint32_t byteOrder = f[7], bitsPerPixel = f[11], bytesPerLine = f[12];
  const std::uint32_t redMask = f[14], greenMask = f[15], blueMask = f[16], colours = f[19];
  if (version != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24)) {
    error = "not a 24/32-bit ZPixmap XWD version 7 image";
    return std::nullopt;
  }
  std::size_t data = static_cast<std::size_t>(headerSize) + static_cast<std::size_t>(colours) * 12;
  std::size_t bytesPerPixel = bitsPerPixel / 8;
  if (width == 0 || height == 0 || bytesPerLine < width * bytesPerPixel ||
      bytes.size() < data + static_cast<std::size_t>(bytesPerLine) * height) {
    error = "image data missing or truncated";
    return std::nullopt;
  }
  ScreenImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::size_t at = data + static_cast<std::size_t>(y) * bytesPerLine + x * bytesPerPixel;
      std::uint32_t pixel = 0;
      for (std::size_t k = 0; k < bytesPerPixel; ++k) {
        auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + k]));
        // byte order 0: least significant byte first.
        pixel |= byteOrder == 0 ? byte << (8 * k) : byte << (8 * (bytesPerPixel - 1 - k));
      }
      image.pixels[static_cast<std::size_t>(y) * width + x] = {Channel(pixel, redMask), Channel(pixel, greenMask),
                                                              Channel(pixel, blueMask)};
    }
  }
  return image;
}

}  // namespace testing_support
