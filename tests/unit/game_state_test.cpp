// The game state: its timeline through start, loading screens and deaths (on a
// clock of the test's own), and what is published to the service and the overlay.
#include "core/game_state.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "overlay/overlay.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using core::GameState;

// The game as the classifier sees it, with a clock that moves only when told.
struct FakeGame {
  bool linkReady = true;
  bool present = true;
  int hp = 500;
  // HP values that the following reads give, one each (then hp again).
  std::vector<int> hpReads;
  core::SteadyTime now{};

  int ReadHp() {
    if (hpReads.empty()) return hp;
    int value = hpReads.front();
    hpReads.erase(hpReads.begin());
    return value;
  }
  core::GameProbe Probe() {
    return core::GameProbe{[this] { return linkReady; }, [this] { return present && ReadHp() >= 1; },
                           [this] { return present; }, [this] { return now; }};
  }
};

class ClassifierTest : public ::testing::Test {
 protected:
  GameState At(std::chrono::milliseconds t) {
    game.now = core::SteadyTime{} + t;
    return classifier.Classify();
  }
  FakeGame game;
  core::GameStateClassifier classifier{game.Probe()};
};

TEST_F(ClassifierTest, StartLoadingScreenDeathAndRevive) {
  struct Step {
    int ms;
    const char* event;  // what happens just before this classification
    GameState state;
  };
  const Step steps[] = {
      {0, "no game link", GameState::Unknown},
      {100, "link ready, no player", GameState::Loading},
      {1000, "the player appears", GameState::Loading},
      {2900, "", GameState::Loading},
      {3000, "alive for 2 s: settle time 2 s after Loading", GameState::Loading},
      {4900, "", GameState::Loading},
      {5000, "", GameState::Ready},
      {9000, "", GameState::Ready},
      {10000, "die", GameState::Dead},
      {10500, "", GameState::Dead},
      {11000, "revive: streak kept, settle 0.5 s after Dead", GameState::Loading},
      {11400, "", GameState::Loading},
      {11500, "", GameState::Ready},
      {20000, "loading screen", GameState::Loading},
      {23000, "back: streak kept, settle 2 s", GameState::Loading},
      {24900, "", GameState::Loading},
      {25000, "", GameState::Ready},
  };
  for (const Step& s : steps) {
    std::string event = s.event;
    if (event == "no game link") game.linkReady = false;
    if (event == "link ready, no player") {
      game.linkReady = true;
      game.present = false;
    }
    if (event == "the player appears") game.present = true;
    if (event == "die") game.hp = 0;
    if (event.rfind("revive", 0) == 0) game.hp = 500;
    if (event == "loading screen") game.present = false;
    if (event.rfind("back", 0) == 0) game.present = true;
    EXPECT_EQ(At(std::chrono::milliseconds(s.ms)), s.state) << "at " << s.ms << " ms " << s.event;
  }
}

TEST_F(ClassifierTest, AStreakTestWhileNotAliveStartsItOver) {
  // Alive and Ready.
  At(0ms);
  At(2000ms);
  ASSERT_EQ(At(4000ms), GameState::Ready);
  // Dead; a start request's readiness check ends the streak.
  game.hp = 0;
  EXPECT_EQ(At(5000ms), GameState::Dead);
  EXPECT_FALSE(classifier.AliveStreakReached());
  game.hp = 500;
  EXPECT_EQ(At(6000ms), GameState::Loading);  // a new streak begins
  EXPECT_EQ(At(7900ms), GameState::Loading);
  EXPECT_EQ(At(8000ms), GameState::Loading);  // streak reached; 2 s of settle time, as after Loading
  EXPECT_EQ(At(9900ms), GameState::Loading);
  EXPECT_EQ(At(10000ms), GameState::Ready);
  EXPECT_TRUE(classifier.AliveStreakReached());
}

TEST_F(ClassifierTest, HpBackWithinOneClassificationIsUnknown) {
  At(0ms);
  At(2000ms);
  ASSERT_EQ(At(4000ms), GameState::Ready);
  game.hpReads = {0, 7};     // not alive at first, alive when asked again
  EXPECT_EQ(At(5000ms), GameState::Unknown);
  // Unknown counts as any other state: the settle time after it is 0.5 s.
  EXPECT_EQ(At(5100ms), GameState::Loading);
  EXPECT_EQ(At(5600ms), GameState::Ready);
}

TEST_F(ClassifierTest, UnreadableHpIsNoPlayer) {
  game.present = false;  // the read of HP fails
  EXPECT_EQ(At(0ms), GameState::Loading);
  game.linkReady = false;
  EXPECT_EQ(At(100ms), GameState::Unknown);
}

// The service and the overlay as the publisher sees them.
struct FakeService final : core::StateService {
  bool connected = true;
  std::uint32_t link = 1;
  bool requested = false;
  std::uint32_t requestId = 0;
  std::vector<std::pair<std::uint32_t, std::int32_t>> sent;

  bool IsConnected() override { return connected; }
  std::uint32_t Link() override { return link; }
  bool TakeStateRequest(std::uint32_t& id) override {
    if (!requested) return false;
    id = requestId;
    requested = false;
    return true;
  }
  void SendGameUpdate(std::uint32_t id, std::int32_t state) override { sent.emplace_back(id, state); }
};

struct FakeOverlay final : core::StateOverlay {
  std::int32_t linkState = -1;
  std::string text;
  void SetState(std::int32_t s) override { linkState = s; }
  void SetStatusText(const char* t) override { text = t; }
};

using Sent = std::vector<std::pair<std::uint32_t, std::int32_t>>;

TEST(GameStatePublisher, SendsOnChangeOrRequestAndSetsTheOverlayEveryCycle) {
  testing_support::LogCapture log;
  FakeService service;
  FakeOverlay overlay;
  core::GameStatePublisher publisher;

  publisher.Publish(GameState::Unknown, service, overlay);
  EXPECT_EQ(service.sent, (Sent{{0, 0}})) << "the first state is always sent";
  EXPECT_EQ(overlay.linkState, overlay::kLinkUpGameNotReady);
  EXPECT_EQ(overlay.text, "[SB] Unknown");

  publisher.Publish(GameState::Unknown, service, overlay);
  publisher.Publish(GameState::Loading, service, overlay);
  publisher.Publish(GameState::Loading, service, overlay);
  EXPECT_EQ(service.sent, (Sent{{0, 0}, {0, -6}}));
  EXPECT_EQ(overlay.linkState, overlay::kLinkUpGameNotReady) << "1, not 2, during the settle time";
  EXPECT_EQ(overlay.text, "[SB] Loading");

  service.requested = true;
  service.requestId = 77;
  publisher.Publish(GameState::Loading, service, overlay);
  EXPECT_EQ(service.sent.back(), (std::pair<std::uint32_t, std::int32_t>{77, -6})) << "a request is answered";

  publisher.Publish(GameState::Ready, service, overlay);
  EXPECT_EQ(service.sent.back(), (std::pair<std::uint32_t, std::int32_t>{0, 1}));
  EXPECT_EQ(overlay.linkState, overlay::kLinkUpGameReady);
  EXPECT_EQ(overlay.text, "[SB] Ready");
  EXPECT_EQ(service.sent.size(), 4u);

  EXPECT_EQ(log.Count("[VERB] game state -> 0 (request=0)\n"), 1u) << log.Text();
  EXPECT_EQ(log.Count("[VERB] game state -> -6 (request=0)\n"), 1u);
  EXPECT_EQ(log.Count("[VERB] game state -> -6 (request=77)\n"), 1u);
  EXPECT_EQ(log.Count("[VERB] game state -> 1 (request=0)\n"), 1u);
}

TEST(GameStatePublisher, WhileTheLinkIsDown) {
  FakeService service;
  FakeOverlay overlay;
  core::GameStatePublisher publisher;
  publisher.Publish(GameState::Ready, service, overlay);

  // Down: nothing sent, the overlay still follows every cycle.
  service.connected = false;
  publisher.Publish(GameState::Dead, service, overlay);
  EXPECT_EQ(overlay.linkState, overlay::kLinkDown);
  EXPECT_EQ(overlay.text, "[SB] Dead");
  publisher.Publish(GameState::Ready, service, overlay);
  EXPECT_EQ(overlay.text, "[SB] Ready");
  EXPECT_EQ(overlay.linkState, overlay::kLinkDown);

  // A new link learns the state once, even the state last sent (an app that
  // restarted knows nothing); then only changes.
  service.connected = true;
  ++service.link;
  publisher.Publish(GameState::Ready, service, overlay);
  publisher.Publish(GameState::Ready, service, overlay);
  EXPECT_EQ(service.sent, (Sent{{0, 1}, {0, 1}}));
  // A change while down is sent once the link is back, once.
  service.connected = false;
  publisher.Publish(GameState::Loading, service, overlay);
  service.connected = true;
  ++service.link;
  publisher.Publish(GameState::Loading, service, overlay);
  publisher.Publish(GameState::Loading, service, overlay);
  EXPECT_EQ(service.sent, (Sent{{0, 1}, {0, 1}, {0, -6}}));
  // A link dropped and made again between two cycles (never seen down).
  ++service.link;
  publisher.Publish(GameState::Loading, service, overlay);
  EXPECT_EQ(service.sent, (Sent{{0, 1}, {0, 1}, {0, -6}, {0, -6}}));

  // No Connector at all.
  core::ConnectorStateService none(nullptr);
  publisher.Publish(GameState::Dead, none, overlay);
  EXPECT_EQ(overlay.linkState, overlay::kLinkDown);
  EXPECT_EQ(overlay.text, "[SB] Dead");
}

TEST(GameStateName, NamesAndUnknownForTheRest) {
  EXPECT_STREQ(core::GameStateName(GameState::Ready), "Ready");
  EXPECT_STREQ(core::GameStateName(GameState::Loading), "Loading");
  EXPECT_STREQ(core::GameStateName(GameState::SafeArea), "SafeArea");
  EXPECT_STREQ(core::GameStateName(GameState::Dead), "Dead");
  EXPECT_STREQ(core::GameStateName(GameState::Resting), "Resting");
  EXPECT_STREQ(core::GameStateName(GameState::Unknown), "Unknown");
  EXPECT_STREQ(core::GameStateName(static_cast<GameState>(5)), "Unknown");
  EXPECT_STREQ(core::GameStateName(static_cast<GameState>(-7)), "Unknown");
}

}  // namespace
