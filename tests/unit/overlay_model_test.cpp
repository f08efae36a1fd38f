#include "overlay/overlay_model.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using overlay::HotkeyState;
using overlay::OverlayLine;
using overlay::OverlayModel;
namespace colour = overlay::colour;

constexpr bool kNormal = false;
constexpr bool kDebug = true;

std::vector<std::string> Texts(const std::vector<OverlayLine>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.text);
  return out;
}

TEST(OverlayModel, EntriesByStatusAndMode) {
  struct Case {
    const char* status;
    bool shownInNormalMode;
    overlay::ColorRef colour;
  };
  const Case cases[] = {
      {"start", true, colour::kStarted}, {"end", true, colour::kEndedOrQueued},
      {"fail", false, colour::kFailed},  {"queued", false, colour::kEndedOrQueued},
      {nullptr, true, colour::kStarted}, {"anything", true, colour::kStarted},
      {"warn", true, colour::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status != nullptr ? c.status : "(none)");
    for (bool debug : {kNormal, kDebug}) {
      OverlayModel model;
      model.PushEntry(c.status, "x Invincible - viewer", debug, 1000);
      auto lines = model.BuildLines(debug, 1000);
      bool shown = debug || c.shownInNormalMode;
      ASSERT_EQ(lines.size(), shown ? 2u : 1u) << "debug=" << debug;
      if (shown) {
        EXPECT_EQ(lines[1], (OverlayLine{"x Invincible - viewer", c.colour}));
      }
      EXPECT_EQ(model.LayoutLineCount(1000), shown ? 2 : 1);
    }
  }
  EXPECT_EQ(overlay::Rgb(225, 110, 95), 0x005F6EE1u);  // 0x00BBGGRR
}

TEST(OverlayModel, SevenPushesKeepTheLastSixOldestFirst) {
  OverlayModel model;
  for (int i = 1; i <= 7; ++i) model.PushEntry("start", "e" + std::to_string(i), kNormal, 100u + i);
  EXPECT_EQ(Texts(model.BuildLines(kNormal, 200)),
            (std::vector<std::string>{"Stormbell", "e2", "e3", "e4", "e5", "e6", "e7"}));
  EXPECT_EQ(model.LayoutLineCount(200), 7);
}

TEST(OverlayModel, AnEntryIsDrawnAt12000MsAndGoneAfter) {
  OverlayModel model;
  model.PushEntry("start", "old", kNormal, 1000);
  model.PushEntry("start", "new", kNormal, 2000);
  EXPECT_EQ(Texts(model.BuildLines(kNormal, 13000)), (std::vector<std::string>{"Stormbell", "old", "new"}));
  EXPECT_EQ(Texts(model.BuildLines(kNormal, 13001)), (std::vector<std::string>{"Stormbell", "new"}));
  EXPECT_EQ(model.LayoutLineCount(14000), 2);
  EXPECT_EQ(model.LayoutLineCount(14001), 1);
  // Forgotten for good: an earlier time does not bring it back.
  EXPECT_EQ(model.LayoutLineCount(1000), 1);
}

TEST(OverlayModel, FirstLineIsTheTitleOrTheStatusText) {
  OverlayModel model;
  EXPECT_EQ(model.BuildLines(kNormal, 0), (std::vector<OverlayLine>{{"Stormbell", colour::kTitle}}));
  EXPECT_EQ(model.BuildLines(kDebug, 0), (std::vector<OverlayLine>{{"[SB] bridge starting...", colour::kStatusText}}));
  model.SetStatusText("[SB] Ready");
  EXPECT_EQ(model.BuildLines(kDebug, 0)[0].text, "[SB] Ready");
  EXPECT_EQ(model.BuildLines(kNormal, 0)[0].text, "Stormbell");
  model.SetStatusText(nullptr);  // an empty status still takes its line
  EXPECT_EQ(model.BuildLines(kDebug, 0), (std::vector<OverlayLine>{{"", colour::kStatusText}}));
}

TEST(OverlayModel, TimerLinesAndTheHeightTheyGive) {
  struct Case {
    const char* timers;
    std::vector<std::string> drawn;
    int layoutLines;  // with one entry held
  };
  const Case cases[] = {
      {"", {}, 2},
      // Two lines each ending in "\n": two drawn, but the window sized for 1 + 3 + 1.
      {"Invincible 0:42 - ann\nBig head 1:05\n", {"Invincible 0:42 - ann", "Big head 1:05"}, 5},
      {"Invincible 0:42", {"Invincible 0:42"}, 3},
      {"\n\n", {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timers);
    OverlayModel model;
    model.PushEntry("end", "- Big head", kNormal, 0);
    model.SetTimers(c.timers);
    auto lines = model.BuildLines(kNormal, 0);
    std::vector<std::string> expected{"Stormbell"};
    expected.insert(expected.end(), c.drawn.begin(), c.drawn.end());
    expected.push_back("- Big head");
    EXPECT_EQ(Texts(lines), expected);
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].colour, colour::kTimers);
    EXPECT_EQ(model.LayoutLineCount(0), c.layoutLines);
    EXPECT_EQ(overlay::HeightForLines(model.LayoutLineCount(0)), c.layoutLines * 17 + 16);
  }
}

TEST(OverlayModel, LinkStateAndDotColours) {
  OverlayModel model;
  EXPECT_EQ(model.LinkState(), 0);
  model.SetLinkState(2);
  EXPECT_EQ(model.LinkState(), 2);
  EXPECT_EQ(overlay::DotColour(0), colour::kDotDown);
  EXPECT_EQ(overlay::DotColour(1), colour::kDotNotReady);
  EXPECT_EQ(overlay::DotColour(2), colour::kDotReady);
  EXPECT_EQ(overlay::DotColour(3), colour::kDotDown);
  EXPECT_EQ(overlay::DotColour(-1), colour::kDotDown);
}

// One poll of both keys at a tick count.
struct Poll {
  bool f8, f9;
  std::uint64_t now;
};

TEST(OverlayModel, F9RequestsOneReconnectPerAcceptedPress) {
  struct Case {
    const char* name;
    std::vector<Poll> polls;
    int requests;
  };
  const Case cases[] = {
      {"one press", {{false, true, 10000}, {false, false, 10050}}, 1},
      {"held down for 3 s", {{false, true, 10000}, {false, true, 10050}, {false, true, 13000}}, 1},
      {"twice within 5 s", {{false, true, 10000}, {false, false, 10050}, {false, true, 14000}}, 1},
      {"again exactly 5000 ms later", {{false, true, 10000}, {false, false, 10050}, {false, true, 15000}}, 1},
      {"again 5001 ms later", {{false, true, 10000}, {false, false, 10050}, {false, true, 15001}}, 2},
      {"held through 5 s does not repeat", {{false, true, 10000}, {false, true, 16000}, {false, true, 22000}}, 1},
      {"before the system has run 5 s", {{false, true, 4000}, {false, false, 4050}}, 0},
      {"at 5001 ms of uptime", {{false, true, 5001}}, 1},
      {"refused press does not restart the spacing",
       {{false, true, 10000}, {false, false, 10050}, {false, true, 12000}, {false, false, 12050}, {false, true, 15001}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OverlayModel model;
    HotkeyState keys;
    int requests = 0;
    for (const Poll& p : c.polls) {
      model.PollHotkeys(keys, p.f8, p.f9, kDebug, p.now);
      if (model.TakeReconnectRequest()) ++requests;
    }
    EXPECT_EQ(requests, c.requests);
    // One "queued" notice per accepted press.
    auto lines = model.BuildLines(kDebug, c.polls.back().now);
    EXPECT_EQ(static_cast<int>(lines.size()) - 1, c.requests);
    if (c.requests > 0) {
      EXPECT_EQ(lines[1], (OverlayLine{"reconnecting to Stormbell (F9)", colour::kEndedOrQueued}));
    }
  }
}

TEST(OverlayModel, F8FlipsVisibilityOncePerPress) {
  OverlayModel model;
  HotkeyState keys;
  EXPECT_TRUE(keys.visible);
  EXPECT_EQ(model.PollHotkeys(keys, true, false, kDebug, 100), std::optional<bool>(false));
  EXPECT_EQ(model.TakeF8Change(), std::optional<bool>(false)) << "the worker sees each flip once";
  EXPECT_EQ(model.TakeF8Change(), std::nullopt);
  EXPECT_EQ(model.PollHotkeys(keys, true, false, kDebug, 150), std::nullopt);  // still held
  EXPECT_EQ(model.PollHotkeys(keys, false, false, kDebug, 200), std::nullopt);
  EXPECT_EQ(model.TakeF8Change(), std::nullopt);
  EXPECT_EQ(model.PollHotkeys(keys, true, false, kDebug, 250), std::optional<bool>(true));
  EXPECT_EQ(model.TakeF8Change(), std::optional<bool>(true));
  EXPECT_TRUE(keys.visible);
  EXPECT_EQ(Texts(model.BuildLines(kDebug, 300)),
            (std::vector<std::string>{"[SB] bridge starting...", "overlay hidden (F8)", "overlay shown (F8)"}));

  // Normal mode: the same presses toggle, but leave no notice.
  OverlayModel quiet;
  HotkeyState quietKeys;
  quiet.PollHotkeys(quietKeys, true, true, kNormal, 10000);
  EXPECT_FALSE(quietKeys.visible);
  EXPECT_TRUE(quiet.TakeReconnectRequest());
  EXPECT_FALSE(quiet.TakeReconnectRequest());
  EXPECT_EQ(Texts(quiet.BuildLines(kNormal, 10000)), (std::vector<std::string>{"Stormbell"}));
}

TEST(OverlayModel, SettersAndReadersFromSeveralThreads) {
  OverlayModel model;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    std::uint64_t now = 0;
    while (!stop.load()) {
      auto lines = model.BuildLines(true, ++now);
      EXPECT_LE(lines.size(), 1u + 2u + overlay::kMaxEntries);
      EXPECT_LE(model.LayoutLineCount(now), 1 + 3 + static_cast<int>(overlay::kMaxEntries));
    }
  });
  for (int i = 0; i < 2000; ++i) {
    model.PushEntry(i % 2 ? "start" : "fail", "e", true, static_cast<std::uint64_t>(i));
    model.SetTimers(i % 3 ? "a\nb\n" : "");
    model.SetStatusText(i % 2 ? "[SB] Ready" : "[SB] Loading");
    model.SetLinkState(i % 3);
  }
  stop.store(true);
  reader.join();
}

}  // namespace
