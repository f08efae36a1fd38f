#pragma once
// Reads an XWD image (as Xvfb keeps its frame buffer with -fbdir) into plain
// RGB pixels, for tests that look at the virtual screen.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

// Largest difference of the three channels.
[[nodiscard]] int ColourDistance(Rgb a, Rgb b);

struct ScreenImage {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;  // row-major
  [[nodiscard]] Rgb At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  [[nodiscard]] bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
};

// Only 24- and 32-bit true-colour ZPixmap images; nothing for anything else.
[[nodiscard]] std::optional<ScreenImage> ParseXwd(const std::string& bytes, std::string& error);

}  // namespace testing_support
