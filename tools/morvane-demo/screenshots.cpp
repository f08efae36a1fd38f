#include "morvane-demo/screenshots.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/standin.hpp"
#include "support/temp_dir.hpp"
#include "support/xwd_image.hpp"

namespace demo {
namespace {

std::map<std::string, std::string> Fields(const std::string& reply) {
  std::map<std::string, std::string> fields;
  std::istringstream in(reply.rfind("ok ", 0) == 0 ? reply.substr(3) : "");
  std::string word;
  while (in >> word) {
    if (auto eq = word.find('='); eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

}  // namespace

bool ParseClientBox(const std::string& reply, ScreenBox& box) {
  auto f = Fields(reply);
  return std::sscanf(f["origin"].c_str(), "%d,%d", &box.x, &box.y) == 2 &&
         std::sscanf(f["client"].c_str(), "%dx%d", &box.width, &box.height) == 2;
}

bool ParseOverlayBox(const std::string& reply, ScreenBox& box) {
  auto f = Fields(reply);
  return f["visible"] == "1" && std::sscanf(f["x"].c_str(), "%d", &box.x) == 1 &&
         std::sscanf(f["y"].c_str(), "%d", &box.y) == 1 &&
         std::sscanf(f["size"].c_str(), "%dx%d", &box.width, &box.height) == 2;
}

bool SaveScreenPart(const ScreenBox& box, const std::string& path, std::string& error) {
  const char* xwd = std::getenv("MORVANE_SCREEN_XWD");
  if (xwd == nullptr) {
    error = "MORVANE_SCREEN_XWD is not set (no virtual screen)";
    return false;
  }
  auto screen = testing_support::ParseXwd(testing_support::ReadFile(xwd), error);
  if (!screen) return false;
  const int left = std::max(0, box.x), top = std::max(0, box.y);
  const int right = std::min(screen->width, box.x + box.width), bottom = std::min(screen->height, box.y + box.height);
  if (right <= left || bottom <= top) {
    error = "the part lies off the screen";
    return false;
  }
  platform::standin::Picture picture;
  picture.width = right - left;
  picture.height = bottom - top;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      const testing_support::Rgb c = screen->At(x, y);
      picture.pixels.push_back(static_cast<std::uint32_t>(c.r) | static_cast<std::uint32_t>(c.g) << 8 |
                               static_cast<std::uint32_t>(c.b) << 16);
    }
  }
  if (!platform::standin::SavePng(picture, path)) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

}  // namespace demo
