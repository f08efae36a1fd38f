// The effect engine over the real effect actions in the stand-in game: the
// player's values after the sequences a service app produces (stray stops,
// reused ids, starts that are refused, undos that wait), where an undo that
// runs once too often shows as a value that stays changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effects/effect_catalog.hpp"
#include "effects/effect_engine.hpp"
#include "game/effect_actions.hpp"
#include "stand_in_game.hpp"
#include "support/log_capture.hpp"

namespace {

using support::GameState;
using testing_support::StandInGame;

// The engine's game side: the real actions; the player counts as ready.
struct ActionsGame final : effects::EffectGame {
  explicit ActionsGame(const game::GameAddresses& game) : actions(game, effects::ActionsOf) {}
  game::EffectActions actions;
  bool alive = true;

  bool LinkReady() override { return true; }
  bool AliveStreakReached() override { return true; }
  bool PlayerAlive() override { return alive; }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override {
    return actions.Apply(code, quantity, keepWaitingOriginals);
  }
  void TickEffect(std::string_view code) override { actions.Tick(code); }
  bool StopEffect(std::string_view code) override { return actions.Stop(code); }
  const char* MissingSignature(std::string_view) override { return nullptr; }
};

// "ID:STATUS" for each answer.
struct Answers final : effects::EffectService {
  std::vector<std::string> sent;
  void Respond(std::uint32_t id, std::int32_t status, const std::string&) override {
    sent.push_back(std::to_string(id) + ":" + std::to_string(status));
  }
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message, std::int32_t) override {
    Respond(id, status, message);
  }
  void MarkAnswered(std::uint32_t) override {}
  std::vector<std::string> Take() { return std::exchange(sent, {}); }
};

struct NoOverlay final : effects::EffectOverlay {
  void PushEntry(const char*, const std::string&) override {}
  void SetTimers(const std::string&) override {}
};

class EffectStateTest : public ::testing::Test {
 protected:
  bool Start(std::uint32_t id, const std::string& code, std::int32_t duration = 0) {
    service::Command c;
    c.id = id;
    c.type = 1;
    c.code = code;
    c.duration = duration;
    return engine.DispatchStart(c, answers);
  }
  void Stop(std::uint32_t id, const std::string& code) {
    service::Command c;
    c.id = id;
    c.type = 2;
    c.code = code;
    engine.DispatchStop(c, answers);
  }
  // Passes of 100 ms, ms in all.
  void Pass(std::int64_t ms) {
    for (std::int64_t done = 0; done < ms; done += 100) {
      now += std::chrono::milliseconds(100);
      engine.AdvanceTimedEffects(GameState::Ready, &answers);
    }
  }
  // The player out of reach (a loading screen) and back.
  void Away() {
    world.world().Unlink();
    actions.alive = false;
  }
  void Back() {
    world.world().Relink();
    actions.alive = true;
  }
  std::string Value(const std::string& key) { return world.Value(key); }

  testing_support::LogCapture log;
  StandInGame world;
  ActionsGame actions{world.addresses()};
  Answers answers;
  NoOverlay overlay;
  effects::EffectEngine::SteadyTime now{};
  effects::EffectEngine engine{actions, overlay, nullptr, [this] { return now; }};
};

TEST_F(EffectStateTest, AStopForASpeedStepThatWasNeverAppliedChangesNothing) {
  Stop(500, "playerspeedinc");
  EXPECT_EQ(answers.Take(), (std::vector<std::string>{"500:0"}));
  EXPECT_EQ(Value("speed"), "1.0");

  // Anime mode still starts, and leaves the speed as it found it.
  ASSERT_TRUE(Start(501, "animemode", 1000));
  EXPECT_EQ(Value("speed"), "4.0");
  Pass(1000);
  EXPECT_EQ(answers.Take(), (std::vector<std::string>{"501:0", "501:8"}));
  EXPECT_EQ(Value("speed"), "1.0");

  // A step refused at the top, then its stop: the two steps below stay.
  ASSERT_TRUE(Start(502, "playerspeedinc", 60000));
  ASSERT_TRUE(Start(503, "playerspeedinc", 60000));
  EXPECT_FALSE(Start(504, "playerspeedinc", 60000));
  Stop(504, "playerspeedinc");
  EXPECT_EQ(Value("speed"), "1.7");
  // A stray stop does not take a running step either; each end takes its own.
  Stop(505, "playerspeeddec");
  Stop(506, "playerspeedinc");
  EXPECT_EQ(Value("speed"), "1.7");
  Stop(502, "playerspeedinc");
  Stop(503, "playerspeedinc");
  EXPECT_EQ(Value("speed"), "1.0");

  // A step started without a duration is taken back by the first stop naming
  // its code, and only by that one.
  ASSERT_TRUE(Start(507, "playerspeeddec"));
  EXPECT_EQ(Value("speed"), "0.75");
  EXPECT_FALSE(Start(508, "animemode", 1000)) << "anime mode waits while that step is out";
  Stop(509, "playerspeeddec");
  Stop(510, "playerspeeddec");
  EXPECT_EQ(Value("speed"), "1.0");
  EXPECT_EQ(engine.OutstandingSteps("playerspeeddec"), 0);
}

TEST_F(EffectStateTest, WaitingSpeedUndosNeverOutnumberTheSteps) {
  ASSERT_TRUE(Start(1, "playerspeedinc", 60000));
  ASSERT_TRUE(Start(2, "playerspeeddec"));  // no duration: 1.0 again
  Away();
  ASSERT_TRUE(Start(3, "stopall"));  // the timed step's undo fails and waits
  Stop(4, "playerspeedinc");         // that step is the pending undo's: nothing more waits
  Stop(5, "playerspeeddec");         // the untimed step: its undo fails and waits
  Stop(6, "playerspeeddec");         // already waiting: nothing more
  EXPECT_EQ(engine.PendingRestores(), (std::vector<std::string>{"playerspeedinc", "playerspeeddec"}));
  engine.RetryPendingRestores();  // not alive: nothing is tried

  // Back, with a new step before the retry: the retry takes back only the old
  // ones, and the new step's end its own.
  Back();
  ASSERT_TRUE(Start(7, "playerspeedinc", 60000));
  EXPECT_EQ(Value("speed"), "1.3");
  engine.RetryPendingRestores();
  engine.RetryPendingRestores();
  EXPECT_TRUE(engine.PendingRestores().empty());
  EXPECT_EQ(Value("speed"), "1.3");
  Stop(7, "playerspeedinc");
  EXPECT_EQ(Value("speed"), "1.0");
  EXPECT_EQ(actions.actions.state().speedLevel, game::kNormalSpeedLevel);
}

TEST_F(EffectStateTest, ARefusedStartUnderARunningEffectsIdLeavesThatEffectRunning) {
  ASSERT_TRUE(Start(40, "invulnerable", 2000));
  world.Set("str", "1");
  EXPECT_FALSE(Start(40, "clumsy", 5000)) << "strength is 1 already";
  EXPECT_EQ(Value("invuln"), "128");
  Pass(1000);
  EXPECT_EQ(Value("invuln"), "128");
  Pass(1000);
  EXPECT_EQ(answers.Take(), (std::vector<std::string>{"40:0", "40:3", "40:8"}));
  EXPECT_EQ(Value("invuln"), "0");

  // Applied: the old effect is undone, and the id belongs to the new one.
  world.Set("str", "20");
  ASSERT_TRUE(Start(41, "invulnerable", 2000));
  ASSERT_TRUE(Start(41, "clumsy", 5000));
  EXPECT_EQ(Value("invuln"), "0");
  EXPECT_EQ(Value("str"), "1");
  EXPECT_EQ(answers.Take(), (std::vector<std::string>{"41:0", "41:0"}));
  Stop(41, "clumsy");
  EXPECT_EQ(Value("str"), "20");
}

TEST_F(EffectStateTest, ASavedValueIsKeptOnlyWhileAnUndoNeedsIt) {
  // Started without a duration, it holds the player's own value until a stop
  // names it: a later effect of the group keeps that value for its own undo
  // rather than save what the first one wrote, and the stop finds it back.
  world.Set("playthrough", "2");
  ASSERT_TRUE(Start(1, "playthrunuminc"));
  EXPECT_EQ(Value("playthrough"), "3");
  ASSERT_TRUE(Start(2, "playthrunumdec", 1000));
  EXPECT_EQ(Value("playthrough"), "2");
  Pass(1000);
  EXPECT_EQ(Value("playthrough"), "2");
  Stop(1, "playthrunuminc");
  EXPECT_EQ(Value("playthrough"), "2");
  EXPECT_EQ(engine.UntimedHolds("playthrunuminc"), 0);
  // Without a hold, a start saves what it meets.
  world.Set("playthrough", "4");
  ASSERT_TRUE(Start(5, "playthrunuminc", 1000));
  Pass(1000);
  EXPECT_EQ(Value("playthrough"), "4");

  // An undo that waits: the next start keeps the player's own value for it,
  // whatever the game shows meanwhile.
  ASSERT_TRUE(Start(3, "ohko", 1000));
  Away();
  Pass(1000);
  ASSERT_EQ(engine.PendingRestores(), (std::vector<std::string>{"ohko"}));
  Back();
  EXPECT_EQ(Value("basemaxhp"), "1");
  ASSERT_TRUE(Start(4, "ohko", 1000));
  EXPECT_TRUE(engine.PendingRestores().empty());
  Pass(1000);
  EXPECT_EQ(Value("basemaxhp"), "500");
}

}  // namespace
