// The windows build's overlay on a real (virtual) screen: Wine under Xvfb, the
// frame buffer read back as a picture. It must lie over the game's client area
// at its top right, be as high as its lines, and show its colours.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/standin.hpp"
#include "support/testbed_run.hpp"
#include "support/xwd_image.hpp"
#include "testbed/reply_fields.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::ColourDistance;
using testing_support::Rgb;
using testing_support::ScreenImage;
using testing_support::TestbedRun;
using testbed::FieldPair;
using testbed::ParseReplyFields;

constexpr Rgb kBackground{12, 12, 16};
constexpr Rgb kStatusText{140, 235, 140};
constexpr Rgb kQueued{150, 170, 205};
constexpr Rgb kTitle{235, 235, 240};
constexpr Rgb kDotLinkDown{230, 85, 75};

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

Box GameClient(TestbedRun& run) {
  auto f = ParseReplyFields(run.Command("window info"));
  auto origin = FieldPair(f, "origin", ',').value_or(std::pair{0, 0});
  auto client = FieldPair(f, "client", 'x').value_or(std::pair{0, 0});
  return Box{origin.first, origin.second, client.first, client.second};
}

// Waits until the overlay window lies where it should for that many lines.
bool WaitForPlacement(TestbedRun& run, const Box& expected) {
  auto deadline = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto f = ParseReplyFields(run.Command("overlay"));
    if (f["visible"] == "1" && f["x"] == std::to_string(expected.x) && f["y"] == std::to_string(expected.y) &&
        f["size"] == std::to_string(expected.width) + "x" + std::to_string(expected.height)) {
      std::this_thread::sleep_for(600ms);  // a few layout passes and paints
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::optional<ScreenImage> ReadScreen(std::string& error) {
  const char* path = std::getenv("MORVANE_SCREEN_XWD");
  return testing_support::ParseXwd(testing_support::ReadFile(path), error);
}

// The area around a box, so that a check of it is not misled by far pixels
// (the X pointer sits in the middle of the screen).
Box Around(const Box& b, int margin) { return {b.x - margin, b.y - margin, b.width + 2 * margin, b.height + 2 * margin}; }

// The smallest box holding every pixel of that colour inside the area.
Box BoundsOf(const ScreenImage& screen, Rgb colour, const Box& area) {
  int left = area.x + area.width, top = area.y + area.height, right = area.x - 1, bottom = area.y - 1;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      if (!screen.Contains(x, y) || ColourDistance(screen.At(x, y), colour) > 2) continue;
      left = std::min(left, x);
      top = std::min(top, y);
      right = std::max(right, x);
      bottom = std::max(bottom, y);
    }
  }
  return right < left ? Box{} : Box{left, top, right - left + 1, bottom - top + 1};
}

// Pixels near a colour inside a band of rows of the box.
int CountNear(const ScreenImage& screen, Rgb colour, const Box& box, int fromRow, int toRow, int tolerance) {
  int n = 0;
  for (int y = box.y + fromRow; y < box.y + toRow; ++y) {
    for (int x = box.x; x < box.x + box.width; ++x) {
      if (screen.Contains(x, y) && ColourDistance(screen.At(x, y), colour) <= tolerance) ++n;
    }
  }
  return n;
}

std::string Describe(Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

// Keeps the part of the screen around the game window as a PNG in the build
// folder, for a person to look at.
void SaveCrop(const ScreenImage& screen, const Box& area, const std::string& name) {
  platform::standin::Picture picture;
  picture.width = area.width;
  picture.height = area.height;
  for (int y = area.y; y < area.y + area.height; ++y) {
    for (int x = area.x; x < area.x + area.width; ++x) {
      Rgb c = screen.Contains(x, y) ? screen.At(x, y) : Rgb{};
      picture.pixels.push_back(static_cast<std::uint32_t>(c.r) | (static_cast<std::uint32_t>(c.g) << 8) |
                               (static_cast<std::uint32_t>(c.b) << 16));
    }
  }
  std::filesystem::create_directories(MORVANE_SCREENSHOT_DIR);
  EXPECT_TRUE(platform::standin::SavePng(picture, std::string(MORVANE_SCREENSHOT_DIR) + "/" + name));
}

class WindowsOverlayScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_support::BinDir(Build::Windows).empty()) GTEST_SKIP() << "no windows build configured";
    if (std::getenv("MORVANE_SCREEN_XWD") == nullptr) GTEST_SKIP() << "no Xvfb frame buffer (MORVANE_SCREEN_XWD)";
  }
};

TEST_F(WindowsOverlayScreen, DebugModeShowsTheStatusAndNoticesOverTheGameClient) {
  TestbedRun run(Build::Windows);
  run.AddFile("Stormbell.ini", "OverlayMode=debug\r\n");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  Box game = GameClient(run);
  ASSERT_GE(game.width, 470);
  // Three notices under the status text: 4 lines, 4 x 17 + 16 pixels high.
  EXPECT_EQ(run.Command("key F9"), "ok");
  ASSERT_TRUE(run.WaitForLog("F9: forced reconnect requested", 10s));
  EXPECT_EQ(run.Command("key F8"), "ok");
  EXPECT_EQ(run.Command("key F8"), "ok");
  Box overlay{game.x + game.width - 470, game.y + 10, 460, 84};
  ASSERT_TRUE(WaitForPlacement(run, overlay)) << run.Command("overlay");

  std::string error;
  auto screen = ReadScreen(error);
  ASSERT_TRUE(screen) << error;
  SaveCrop(*screen, {game.x - 20, game.y - 20, game.width + 40, 200}, "overlay-debug.png");
  // The background fills exactly the expected box: the window's place and size.
  Box bg = BoundsOf(*screen, kBackground, Around(overlay, 40));
  EXPECT_EQ(std::tie(bg.x, bg.y, bg.width, bg.height), std::tie(overlay.x, overlay.y, overlay.width, overlay.height))
      << "corner pixel " << Describe(screen->At(overlay.x + 1, overlay.y + 1));
  // Line 0 (rows 8 to 25) in the status green; lines 1 to 3 in the "queued" colour.
  EXPECT_GT(CountNear(*screen, kStatusText, overlay, 8, 25, 40), 20);
  EXPECT_EQ(CountNear(*screen, kQueued, overlay, 8, 25, 40), 0);
  EXPECT_GT(CountNear(*screen, kQueued, overlay, 25, 76, 40), 60);
  EXPECT_EQ(run.Quit(), 0);
}

TEST_F(WindowsOverlayScreen, NormalModeShowsTheTitleAndTheLinkDot) {
  TestbedRun run(Build::Windows);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  Box game = GameClient(run);
  ASSERT_GE(game.width, 470);
  Box overlay{game.x + game.width - 470, game.y + 10, 460, 33};
  ASSERT_TRUE(WaitForPlacement(run, overlay)) << run.Command("overlay");

  std::string error;
  auto screen = ReadScreen(error);
  ASSERT_TRUE(screen) << error;
  SaveCrop(*screen, {game.x - 20, game.y - 20, game.width + 40, 120}, "overlay-normal.png");
  Box bg = BoundsOf(*screen, kBackground, Around(overlay, 40));
  EXPECT_EQ(std::tie(bg.x, bg.y, bg.width, bg.height), std::tie(overlay.x, overlay.y, overlay.width, overlay.height));
  // No service app here: the link is down and the dot (442..452, 12..22) is red.
  Rgb dot = screen->At(overlay.x + 447, overlay.y + 17);
  EXPECT_LE(ColourDistance(dot, kDotLinkDown), 8) << Describe(dot);
  EXPECT_GT(CountNear(*screen, kTitle, {overlay.x, overlay.y, 436, overlay.height}, 8, 25, 40), 15);
  EXPECT_EQ(run.Quit(), 0);
}

}  // namespace
