/*
 * Turns the testbed's text replies into boxes on the virtual screen, and cuts such a box out of
 * the frame buffer dump as a PNG. Both parsers write the caller's box only once each field they
 * need has been read, so a false result leaves it as it was. SaveScreenPart reads the dump again
 * on each call, so a picture shows what the file holds at that moment.
 */
#include "morvane-demo/screenshots.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/standin.hpp"
#include "support/temp_dir.hpp"
#include "support/xwd_image.hpp"
#include "testbed/reply_fields.hpp"

namespace demo {

using testbed::FieldNumber;
using testbed::FieldPair;

bool ParseClientBox(const std::string& reply, ScreenBox& box) {
  auto f = testbed::ParseReplyFields(reply);
  auto origin = FieldPair(f, "origin", ',');
  auto client = FieldPair(f, "client", 'x');
  if (!origin || !client) return false;
  box = ScreenBox{origin->first, origin->second, client->first, client->second};
  return true;
}

bool ParseOverlayBox(const std::string& reply, ScreenBox& box) {
  auto f = testbed::ParseReplyFields(reply);
  auto x = FieldNumber(f, "x"), y = FieldNumber(f, "y");
  auto size = FieldPair(f, "size", 'x');
  // An overlay that is not visible counts as having no box, even if the reply gives its place and
  // size.
  if (testbed::FieldText(f, "visible") != "1" || !x || !y || !size) return false;
  box = ScreenBox{static_cast<int>(*x), static_cast<int>(*y), size->first, size->second};
  return true;
}

bool SaveScreenPart(const ScreenBox& box, const std::string& path, std::string& error) {
  const char* xwd = std::getenv("MORVANE_SCREEN_XWD");
  if (xwd == nullptr) {
    error = "MORVANE_SCREEN_XWD is not set (no virtual screen)";
    return false;
  }
  auto screen = testing_support::ParseXwd(testing_support::ReadFile(xwd), error);
  if (!screen) return false;
  // Both ends are clamped, so the picture can be smaller than asked: x = -10 with width 100 on a
  // screen 1280 wide gives left 0 and right 90, thus 90 columns.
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
      // Rows go from the top down, with red in the lowest byte: r=1, g=2, b=3 gives 0x030201.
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
