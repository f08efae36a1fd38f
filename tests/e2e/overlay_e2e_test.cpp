// The overlay in the running stand-in game: its window follows the game's
// client area, F8 hides and shows it, F9 makes the worker force a reconnect,
// and the "Overlay" and "OverlayMode" settings, on every build.
#include <gtest/gtest.h>

#include <thread>

#include "support/testbed_run.hpp"
#include "testbed/reply_fields.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::TestbedRun;
using testbed::FieldPair;
using testbed::Fields;
using testbed::ParseReplyFields;

const std::string kF9Line = "F9: forced reconnect requested";

struct Client {
  int x = 0, y = 0, width = 0, height = 0;
};

Client GameClient(TestbedRun& run) {
  auto f = ParseReplyFields(run.Command("window info"));
  auto origin = FieldPair(f, "origin", ',').value_or(std::pair{0, 0});
  auto client = FieldPair(f, "client", 'x').value_or(std::pair{0, 0});
  return Client{origin.first, origin.second, client.first, client.second};
}

// Polls "overlay" until its reply holds every expected field; the last reply.
std::string WaitForOverlay(TestbedRun& run, const Fields& expected, std::chrono::milliseconds timeout = 10s) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::string reply = run.Command("overlay");
    auto f = ParseReplyFields(reply);
    bool all = true;
    for (const auto& [key, value] : expected) all = all && f[key] == value;
    if (all || std::chrono::steady_clock::now() >= deadline) return reply;
    std::this_thread::sleep_for(50ms);
  }
}

Fields PlacedAt(const Client& c, int lines) {
  return {{"x", std::to_string(c.x + c.width - 470)},
          {"y", std::to_string(c.y + 10)},
          {"size", "460x" + std::to_string(lines * 17 + 16)}};
}

class OverlayE2E : public ::testing::TestWithParam<Build> {};

TEST_P(OverlayE2E, FollowsTheGameClientAndStaysWhenTheGameIsTooSmallOrMinimised) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  Client game = GameClient(run);
  ASSERT_GE(game.width, 320) << run.Command("window info");
  auto expected = PlacedAt(game, 1);
  expected.insert({{"visible", "1"}, {"topmost", "1"}, {"alpha", "215"}});
  std::string reply = WaitForOverlay(run, expected);
  EXPECT_EQ(ParseReplyFields(reply), expected) << reply;

  ASSERT_EQ(run.Command("window move 120 150"), "ok");
  Client moved = GameClient(run);
  EXPECT_EQ(ParseReplyFields(WaitForOverlay(run, PlacedAt(moved, 1))).at("x"), std::to_string(moved.x + moved.width - 470));

  // Too small, then minimised: the overlay keeps its place through several layout passes.
  const std::string before = run.Command("overlay");
  for (const char* change : {"window resize 319 600", "window minimize"}) {
    SCOPED_TRACE(change);
    ASSERT_EQ(run.Command(change), "ok");
    std::this_thread::sleep_for(700ms);
    EXPECT_EQ(run.Command("overlay"), before);
  }
  ASSERT_EQ(run.Command("window show"), "ok");
  ASSERT_EQ(run.Command("window resize 640 480"), "ok");
  Client restored = GameClient(run);
  auto back = PlacedAt(restored, 1);
  EXPECT_EQ(ParseReplyFields(WaitForOverlay(run, back))["x"], back["x"]);
  EXPECT_EQ(run.Quit(), 0);
}

TEST_P(OverlayE2E, F8HidesAndShowsTheOverlay) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  ASSERT_EQ(ParseReplyFields(WaitForOverlay(run, {{"visible", "1"}}))["visible"], "1");
  EXPECT_EQ(run.Command("key F8"), "ok");
  EXPECT_EQ(ParseReplyFields(WaitForOverlay(run, {{"visible", "0"}}))["visible"], "0");
  EXPECT_EQ(run.Command("key F8"), "ok");
  // Shown again, and in normal mode the F8 notices add no line.
  std::string shown = WaitForOverlay(run, {{"visible", "1"}});
  EXPECT_EQ(ParseReplyFields(shown)["visible"], "1");
  EXPECT_EQ(ParseReplyFields(shown)["size"], "460x33") << shown;
  EXPECT_EQ(run.Quit(), 0);
}

TEST_P(OverlayE2E, F9ForcesOneReconnectPerAcceptedPress) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  // The overlay's thread polls the hotkeys once its window is up.
  ASSERT_EQ(ParseReplyFields(WaitForOverlay(run, {{"visible", "1"}}))["visible"], "1");
  EXPECT_EQ(run.Command("key F9"), "ok");
  EXPECT_TRUE(run.WaitForLog(kF9Line, 10s));
  // A second press within 5 s, and a long hold, request nothing more.
  EXPECT_EQ(run.Command("key F9"), "ok");
  EXPECT_EQ(run.Command("key F9 hold 600"), "ok");
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(CountOf(run.Log(), kF9Line), 1u) << run.Log();
  EXPECT_EQ(run.Quit(), 0);
}

TEST_P(OverlayE2E, OverlayOffMakesNoWindowAndIgnoresTheKeys) {
  TestbedRun run(GetParam());
  run.AddFile("Stormbell.ini", "Overlay=0\r\n");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(run.Command("overlay"), "ok none");
  EXPECT_EQ(run.Command("key F9"), "ok");
  EXPECT_EQ(run.Command("key F8"), "ok");
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(run.Command("overlay"), "ok none");
  EXPECT_EQ(CountOf(run.Log(), kF9Line), 0u) << run.Log();
  EXPECT_EQ(run.Quit(), 0);
}

TEST_P(OverlayE2E, ConsoleUsageErrors) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  for (const char* line : {"key", "key F10", "key F9 hold", "key F9 hold -5", "key F9 for 10"}) {
    EXPECT_EQ(run.Command(line), "error: usage: key F8|F9 [hold MS]") << line;
  }
  // Only the linux stand-in keeps the overlay's paint; the windows game does
  // not offer what it cannot do.
  const bool paintReadable = GetParam() == Build::Linux;
  EXPECT_EQ(run.Command("overlay sideways"),
            paintReadable ? "error: usage: overlay [lines|save FILE]" : "error: usage: overlay");
  EXPECT_EQ(run.Command("help").find("[overlay [lines|save FILE]]") != std::string::npos, paintReadable);
  EXPECT_EQ(run.Command("window move 1 x"), "error: move needs a screen position in pixels");
  EXPECT_EQ(run.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, OverlayE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

// What the linux overlay paints, through its stand-in picture.
TEST(LinuxOverlay, DebugModeShowsTheStatusTextAndTheHotkeyNotices) {
  TestbedRun run(Build::Linux);
  run.AddFile("Stormbell.ini", "OverlayMode=debug\n");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  EXPECT_EQ(run.Command("key F9"), "ok");
  ASSERT_TRUE(run.WaitForLog(kF9Line, 10s));
  EXPECT_EQ(run.Command("key F8"), "ok");
  WaitForOverlay(run, {{"visible", "0"}});
  EXPECT_EQ(run.Command("key F8"), "ok");
  WaitForOverlay(run, {{"visible", "1"}, {"size", "460x84"}});

  std::string lines;
  auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    lines = run.Command("overlay lines");
    if (CountOf(lines, " | ") == 3) break;
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  // The status text (in its green), then the notices (in the "queued" blue-grey), oldest first.
  EXPECT_EQ(lines.rfind("ok 8CEB8C [SB] ", 0), 0u) << lines;
  EXPECT_NE(lines.find(" | 96AACD reconnecting to Stormbell (F9) | 96AACD overlay hidden (F8) | 96AACD overlay shown (F8)"),
            std::string::npos)
      << lines;

  // The picture is the last paint, which may trail a resize by one 200 ms layout pass.
  const std::string png = (run.dir().path() / "overlay.png").string();
  std::string saved;
  for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end;) {
    saved = run.Command("overlay save " + png);
    if (saved == "ok saved 460x84") break;
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(saved, "ok saved 460x84");
  std::string bytes = testing_support::ReadFile(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  EXPECT_EQ(bytes.substr(12, 4), "IHDR");
  EXPECT_EQ(run.Quit(), 0);
}

TEST(LinuxOverlay, NormalModeShowsOnlyTheTitle) {
  TestbedRun run(Build::Linux);
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  EXPECT_EQ(run.Command("key F9"), "ok");
  ASSERT_TRUE(run.WaitForLog(kF9Line, 10s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(run.Command("overlay lines"), "ok EBEBF0 Stormbell");
  EXPECT_EQ(run.Command("overlay save /nonexistent-folder/x.png"), "error: could not write /nonexistent-folder/x.png");
  EXPECT_EQ(run.Quit(), 0);
}

}  // namespace
