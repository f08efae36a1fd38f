// The overlay thread's work against the Linux stand-in: its window model, the
// game's window, the keyboard and the painted picture. Time comes from a
// counter the tests move.
#include "overlay/overlay_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "overlay/overlay_paint.hpp"
#include "platform/clock.hpp"
#include "platform/keys.hpp"
#include "platform/posix/raster_canvas.hpp"
#include "platform/standin.hpp"

namespace {

namespace standin = platform::standin;
using overlay::OverlayModel;
using overlay::OverlayWindow;
namespace colour = overlay::colour;

std::uint64_t fakeNow = 100000;
bool debugMode = false;

std::uint64_t FakeTicks() { return fakeNow; }
bool FakeMode() { return debugMode; }

class OverlayWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::Reset();
    fakeNow = 100000;
    debugMode = false;
    standin::Window game;
    game.processId = platform::CurrentProcessId();
    game.x = 100;
    game.y = 50;
    gameWindow = standin::AddWindow(game);
  }
  void TearDown() override { standin::Reset(); }

  standin::Window Overlay(const OverlayWindow& w) {
    standin::Window out;
    EXPECT_TRUE(standin::GetWindow(w.window(), out));
    return out;
  }
  void ChangeGame(void (*change)(standin::Window&)) {
    standin::Window g;
    ASSERT_TRUE(standin::GetWindow(gameWindow, g));
    change(g);
    standin::UpdateWindow(gameWindow, g);
  }

  OverlayModel model;
  platform::WindowHandle gameWindow = nullptr;
};

TEST_F(OverlayWindowTest, StartsAtTheScreensTopRightAsALayeredTopmostWindow) {
  OverlayWindow w(model, FakeTicks, FakeMode);
  ASSERT_TRUE(w.Create());
  standin::Window o = Overlay(w);
  EXPECT_EQ(o.className, "mv_sb_overlay");
  EXPECT_EQ(o.processId, platform::CurrentProcessId());
  EXPECT_TRUE(o.visible);
  EXPECT_TRUE(o.topmost);
  EXPECT_TRUE(o.clickThrough);
  EXPECT_EQ(o.alpha, 215);
  EXPECT_EQ(std::tie(o.x, o.y, o.clientWidth, o.clientHeight), std::tuple(1920 - 470, 10, 460, 33));
  EXPECT_EQ(standin::FindWindowOfClass("mv_sb_overlay"), w.window());

  standin::SetScreenSize(400, 300);  // narrower than the overlay's margin: x stays at 0
  OverlayWindow narrow(model, FakeTicks, FakeMode);
  ASSERT_TRUE(narrow.Create());
  EXPECT_EQ(Overlay(narrow).x, 0);
}

TEST_F(OverlayWindowTest, FollowsTheGameClientAndGrowsWithItsLines) {
  OverlayWindow w(model, FakeTicks, FakeMode);
  ASSERT_TRUE(w.Create());
  w.Layout();
  standin::Window o = Overlay(w);
  EXPECT_EQ(std::tie(o.x, o.y, o.clientWidth, o.clientHeight), std::tuple(100 + 800 - 470, 50 + 10, 460, 33));

  model.PushEntry("start", "Invincible", false, fakeNow);
  model.SetTimers("Invincible 0:30\nBig head 1:00\n");
  ChangeGame([](standin::Window& g) {
    g.x = -200;
    g.clientWidth = 1280;
  });
  w.Layout();
  o = Overlay(w);
  EXPECT_EQ(std::tie(o.x, o.y, o.clientHeight), std::tuple(-200 + 1280 - 470, 60, (1 + 3 + 1) * 17 + 16));
  // The entry expires: the window shrinks at the next pass after 12 s.
  model.SetTimers("");
  fakeNow += 12001;
  w.Layout();
  EXPECT_EQ(Overlay(w).clientHeight, 33);
}

TEST_F(OverlayWindowTest, KeepsItsPlaceWithoutAUsableGameWindow) {
  struct Case {
    const char* name;
    void (*change)(standin::Window&);
  };
  const Case cases[] = {
      {"minimised", [](standin::Window& g) { g.minimized = true; }},
      {"319 wide", [](standin::Window& g) { g.clientWidth = 319; }},
      {"239 high", [](standin::Window& g) { g.clientHeight = 239; }},
      {"hidden", [](standin::Window& g) { g.visible = false; }},
      {"another process's", [](standin::Window& g) { g.processId += 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    OverlayModel m;
    OverlayWindow w(m, FakeTicks, FakeMode);
    ASSERT_TRUE(w.Create());
    w.Layout();
    ChangeGame(c.change);
    m.PushEntry("start", "still sized", false, fakeNow);
    w.Layout();
    standin::Window o = Overlay(w);
    EXPECT_EQ(std::tie(o.x, o.y, o.clientHeight), std::tuple(430, 60, 50));
  }
}

TEST_F(OverlayWindowTest, NeverFollowsItself) {
  standin::RemoveWindow(gameWindow);
  OverlayWindow w(model, FakeTicks, FakeMode);
  ASSERT_TRUE(w.Create());
  // Tall enough (and wide enough) to pass the game-window size test itself.
  model.SetTimers(std::string(15, '\n'));
  w.Layout();
  standin::Window o = Overlay(w);
  EXPECT_EQ(std::tie(o.x, o.y), std::tuple(1920 - 470, 10));
  EXPECT_GE(o.clientHeight, 240);
}

TEST_F(OverlayWindowTest, HotkeysFromTheKeyboard) {
  OverlayWindow w(model, FakeTicks, FakeMode);
  ASSERT_TRUE(w.Create());
  auto poll = [&](bool f8, bool f9) {
    standin::SetKeyDown(platform::kKeyF8, f8);
    standin::SetKeyDown(platform::kKeyF9, f9);
    w.PollHotkeys();
    fakeNow += 50;
  };
  poll(true, false);
  EXPECT_FALSE(Overlay(w).visible);
  poll(true, false);
  poll(false, false);
  EXPECT_FALSE(Overlay(w).visible);
  poll(true, true);
  EXPECT_TRUE(Overlay(w).visible);
  EXPECT_TRUE(model.TakeReconnectRequest());
  poll(false, true);
  poll(false, false);
  poll(false, true);  // within 5 s of the last one
  EXPECT_FALSE(model.TakeReconnectRequest());
  // Hidden, it still follows the game.
  poll(true, false);
  ChangeGame([](standin::Window& g) { g.x = 300; });
  w.Layout();
  EXPECT_FALSE(Overlay(w).visible);
  EXPECT_EQ(Overlay(w).x, 300 + 800 - 470);
}

TEST_F(OverlayWindowTest, PaintsTheBackgroundDotAndLines) {
  struct Case {
    bool debug;
    std::int32_t linkState;
  };
  const Case cases[] = {{false, 0}, {false, 1}, {false, 2}, {false, 9}, {true, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "debug=" << c.debug << " link=" << c.linkState);
    debugMode = c.debug;
    OverlayModel m;
    m.SetLinkState(c.linkState);
    m.SetStatusText("[SB] Ready");
    m.PushEntry("fail", "x Kill enemy - bob", c.debug, fakeNow);
    OverlayWindow w(m, FakeTicks, FakeMode);
    platform::RasterCanvas canvas(460, 50);
    w.Paint(canvas, 460, 50);
    const standin::Painting& p = canvas.painting();
    EXPECT_EQ(p.picture.At(1, 1), colour::kBackground);
    EXPECT_EQ(p.picture.At(459, 49), colour::kBackground);
    // The dot (442..452, 12..22) only beside the title of normal mode.
    overlay::ColorRef dot = overlay::DotColour(c.linkState);
    int dotPixels = 0;
    for (int y = 12; y < 22; ++y) {
      for (int x = 442; x < 452; ++x) dotPixels += p.picture.At(x, y) == dot;
    }
    if (c.debug) {
      EXPECT_EQ(dotPixels, 0);
    } else {
      EXPECT_EQ(p.picture.At(447, 17), dot);
      EXPECT_EQ(p.picture.At(442, 12), colour::kBackground);  // round, not square
      EXPECT_GT(dotPixels, 60);
    }
    ASSERT_EQ(p.texts.size(), c.debug ? 2u : 1u);
    const standin::PaintedText& first = p.texts[0];
    EXPECT_EQ(first.text, c.debug ? "[SB] Ready" : "Stormbell");
    EXPECT_EQ(first.colour, c.debug ? colour::kStatusText : colour::kTitle);
    EXPECT_EQ(std::tie(first.left, first.top, first.right, first.bottom), std::tuple(8, 8, c.debug ? 452 : 436, 25));
    if (c.debug) {
      EXPECT_EQ(std::tie(p.texts[1].text, p.texts[1].colour, p.texts[1].top, p.texts[1].bottom),
                std::tuple(std::string("x Kill enemy - bob"), colour::kFailed, 25, 42));
    }
  }
}

TEST_F(OverlayWindowTest, NoWindowWhenItCannotBeMade) {
  standin::RefuseNewWindows(true);
  OverlayWindow w(model, FakeTicks, FakeMode);
  EXPECT_FALSE(w.Create());
  EXPECT_EQ(w.window(), nullptr);
  EXPECT_EQ(standin::FindWindowOfClass("mv_sb_overlay"), nullptr);
  model.PushEntry("start", "still kept", false, fakeNow);
  EXPECT_EQ(model.LayoutLineCount(fakeNow), 2);
}

// The stand-in's message loop with its real timers: it lays out, paints and
// ends once the window is gone.
TEST_F(OverlayWindowTest, MessageLoopRunsTheTimersAndPaintsUntilTheWindowIsGone) {
  OverlayWindow w(model, platform::TickCount64, FakeMode);
  ASSERT_TRUE(w.Create());
  model.PushEntry("start", "Big head - ann", false, platform::TickCount64());
  std::thread loop([&] { w.RunLoop(); });
  standin::Painting painting;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (standin::LastPainting(w.window(), painting) && painting.picture.height == 50) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Overlay(w).x, 430);
  ASSERT_EQ(painting.texts.size(), 2u);
  EXPECT_EQ(painting.texts[1].text, "Big head - ann");
  standin::SetKeyDown(platform::kKeyF8, true);
  while (std::chrono::steady_clock::now() < deadline && Overlay(w).visible) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_FALSE(Overlay(w).visible);
  standin::RemoveWindow(w.window());
  loop.join();
}

// The bridge stopping: the next timer closes the window and the loop ends by itself.
TEST_F(OverlayWindowTest, ClosingEndsTheLoopAndRemovesTheWindow) {
  OverlayWindow w(model, platform::TickCount64, FakeMode);
  ASSERT_TRUE(w.Create());
  platform::WindowHandle window = w.window();
  std::atomic<bool> ended{false};
  std::thread loop([&] {
    w.RunLoop();
    ended = true;
  });
  model.RequestClose();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended);
  if (!ended) standin::RemoveWindow(window);
  loop.join();
  standin::Window gone;
  EXPECT_FALSE(standin::GetWindow(window, gone));
  EXPECT_EQ(w.window(), nullptr);
}

}  // namespace
