// The effect engine against a game, a service and an overlay of the test's own,
// on a clock that moves only when told: dispatch with its readiness, conflicts
// and answers; timed effects with their countdown, pauses and ends; undos that
// wait for a live player.
#include "effects/effect_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/bridge_state.hpp"
#include "core/effect_bindings.hpp"
#include "link/outbound.hpp"
#include "support/link_fixture.hpp"
#include "support/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using effects::EffectEngine;
using support::GameState;

// The watchdog's label goes to a bridge state, as in the bridge.
EffectEngine::LabelSink LabelInto(core::BridgeState& bridge) {
  return [&bridge](std::string_view code) { bridge.SetLastEffectLabel(code); };
}

struct FakeGame final : effects::EffectGame {
  bool linkReady = true;
  bool streak = true;
  bool alive = true;
  // ApplyEffect's result by code; everything else is applied.
  std::map<std::string, std::int32_t, std::less<>> results;
  // Codes whose undo fails.
  std::set<std::string, std::less<>> failingStops;
  // "apply CODE QTY" (then " keep" when the start keeps the saved values of a
  // waiting undo), "tick CODE", "stop CODE", in call order.
  std::vector<std::string> calls;
  // The readiness questions, in the order asked.
  std::vector<std::string> asked;
  // The signature each code lacks in this game build.
  std::map<std::string, const char*, std::less<>> missing;

  bool LinkReady() override { return Ask("link", linkReady); }
  bool AliveStreakReached() override { return Ask("streak", streak); }
  bool PlayerAlive() override { return Ask("alive", alive); }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override {
    calls.push_back("apply " + std::string(code) + " " + std::to_string(quantity) +
                    (keepWaitingOriginals ? " keep" : ""));
    auto it = results.find(code);
    return it != results.end() ? it->second : effects::kApplied;
  }
  void TickEffect(std::string_view code) override { calls.push_back("tick " + std::string(code)); }
  bool StopEffect(std::string_view code) override {
    calls.push_back("stop " + std::string(code));
    return failingStops.count(code) == 0;
  }
  const char* MissingSignature(std::string_view code) override {
    auto it = missing.find(code);
    return it != missing.end() ? it->second : nullptr;
  }
  std::vector<std::string> TakeCalls() { return std::exchange(calls, {}); }

 private:
  bool Ask(const char* what, bool answer) {
    asked.push_back(what);
    return answer;
  }
};

// The answers in their wire bytes.
struct RecordingService final : effects::EffectService {
  std::vector<std::string> sent;
  std::vector<std::uint32_t> marked;

  void Respond(std::uint32_t id, std::int32_t status, const std::string& message) override {
    sent.push_back(service::BuildResponse(id, status, message));
  }
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message, std::int32_t left) override {
    sent.push_back(service::BuildTimedResponse(id, status, message, left));
  }
  void MarkAnswered(std::uint32_t id) override { marked.push_back(id); }
  std::vector<std::string> Take() { return std::exchange(sent, {}); }
};

struct RecordingOverlay final : effects::EffectOverlay {
  std::vector<std::string> entries;  // "status:text"
  std::string timers;
  int timerUpdates = 0;

  void PushEntry(const char* status, const std::string& text) override {
    entries.push_back(std::string(status) + ":" + text);
  }
  void SetTimers(const std::string& text) override {
    timers = text;
    ++timerUpdates;
  }
};

using Answers = std::vector<std::string>;

class EffectEngineTest : public ::testing::Test {
 protected:
  service::Command Command(std::uint32_t id, const std::string& code, std::int32_t duration = 0,
                           const std::string& viewer = "", std::int32_t quantity = 1, std::uint32_t type = 1) {
    service::Command c;
    c.id = id;
    c.code = code;
    c.duration = duration;
    c.viewer = viewer;
    c.quantity = quantity;
    c.type = type;
    return c;
  }
  bool Start(std::uint32_t id, const std::string& code, std::int32_t duration = 0, const std::string& viewer = "",
             std::int32_t quantity = 1) {
    return engine.DispatchStart(Command(id, code, duration, viewer, quantity), answers);
  }
  void Stop(std::uint32_t id, const std::string& code) {
    engine.DispatchStop(Command(id, code, 0, "", 1, 2), answers);
  }
  // One timed-effect pass, ms after the previous one.
  void Pass(std::int64_t ms, GameState state = GameState::Ready) {
    now += std::chrono::milliseconds(ms);
    engine.AdvanceTimedEffects(state, &answers);
  }
  std::int32_t Remaining(std::uint32_t id) const { return engine.TimedEffects().at(id).remainingMs; }

  testing_support::LogCapture log;
  FakeGame game;
  RecordingService answers;
  RecordingOverlay overlay;
  core::BridgeState bridge;
  EffectEngine::SteadyTime now{};
  EffectEngine engine{game, overlay, LabelInto(bridge), [this] { return now; }};
};

// ---- dispatch ----

TEST_F(EffectEngineTest, ReadinessIsAskedInOrderAndOnlyAsFarAsNeeded) {
  // Each refusal is answered with status 3 and says why in one INFO line and on
  // the debug overlay; the cycle's game state names a loading screen or a death.
  struct Case {
    bool link, streak, alive;
    GameState state;
    std::vector<std::string> asked;
    std::string reason;
  };
  const Case cases[] = {
      {false, true, true, GameState::Unknown, {"link"}, "game link not ready"},
      {true, false, true, GameState::Loading, {"link", "streak"}, "game Loading"},
      {true, false, true, GameState::Unknown, {"link", "streak"}, "game Unknown"},
      {true, false, false, GameState::Dead, {"link", "streak"}, "player dead"},
      {true, false, true, GameState::Ready, {"link", "streak"}, "player alive for less than 2 s"},
      {true, true, false, GameState::Ready, {"link", "streak", "alive"}, "player dead"},
  };
  std::uint32_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    game.linkReady = c.link;
    game.streak = c.streak;
    game.alive = c.alive;
    Pass(100, c.state);
    game.asked.clear();
    overlay.entries.clear();
    EXPECT_FALSE(Start(id, "soulsadd", 0, "ann"));
    EXPECT_EQ(game.asked, c.asked);
    EXPECT_EQ(answers.Take(),
              Answers{R"({"id":)" + std::to_string(id) + R"(, "status":3,"message":"effect could not be applied"})"});
    EXPECT_EQ(log.Count("[INFO] effect soulsadd: refused (id=" + std::to_string(id) + " status=3): " + c.reason + "\n"),
              1u)
        << log.Text();
    EXPECT_EQ(overlay.entries, std::vector<std::string>{"fail:x Give Souls - ann: " + c.reason});
    ++id;
  }
  EXPECT_TRUE(game.calls.empty()) << "nothing applied";
  EXPECT_EQ(answers.marked, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}));
  overlay.entries.clear();

  // The diagnostics skip the check: answered while the game is loading.
  game.linkReady = false;
  game.asked.clear();
  EXPECT_TRUE(Start(2, "sbprobe", 0, "ann"));
  EXPECT_TRUE(game.asked.empty());
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":2, "status":0})"}));
  EXPECT_EQ(overlay.entries, (std::vector<std::string>{"start:sbprobe - ann"}));
}

TEST_F(EffectEngineTest, ConflictsWithRunningTimedEffects) {
  struct Case {
    std::vector<std::string> running;
    std::string code;
    bool refused;
  };
  const Case cases[] = {
      {{"freeze"}, "animemode", true},
      {{"infstamina"}, "animemode", true},
      {{"nostamina"}, "animemode", true},
      {{"animemode"}, "freeze", true},
      {{"animemode"}, "infstamina", true},
      {{"animemode"}, "infmp", false},
      {{"nostamina"}, "infstamina", true},
      {{"nomp"}, "infmp", true},
      {{"invisible"}, "invisible", true},
      {{"invulnerable"}, "invulnerable", true},  // the same code always clashes, group or not
      {{"playthrunuminc"}, "playthrunumdec", true},
      {{"invulnerable"}, "headsize_lg", false},
      {{"playerspeedinc", "playerspeedinc"}, "playerspeedinc", false},
      {{"playerspeedinc"}, "playerspeeddec", false},
      {{"freeze", "playerspeeddec"}, "clumsy", false},
      // Anime mode waits while any speed step runs, even two that cancel out.
      {{"playerspeedinc", "playerspeeddec"}, "animemode", true},
      {{"playerspeeddec"}, "animemode", true},
      {{"animemode"}, "playerspeedinc", false},  // the game refuses it in anime mode
      {{"clumsy"}, "hp1", false},  // a one-shot in no group
      {{"clumsy"}, "clumsy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EffectEngine fresh(game, overlay, LabelInto(bridge), [this] { return now; });
    std::uint32_t id = 1;
    for (const std::string& running : c.running) ASSERT_TRUE(fresh.DispatchStart(Command(id++, running, 60000), answers));
    game.calls.clear();
    const std::string refusal = "[INFO] effect " + c.code + ": refused (id=100 status=3): ";
    const std::size_t refusals = log.Count(refusal);
    EXPECT_EQ(fresh.DispatchStart(Command(100, c.code, 60000), answers), !c.refused);
    EXPECT_EQ(game.calls.empty(), c.refused);
    EXPECT_EQ(log.Count(refusal), refusals + (c.refused ? 1 : 0));
  }
  // The line names what stands in the way, by code and id.
  ASSERT_TRUE(Start(12, "freeze", 60000));
  EXPECT_FALSE(Start(13, "animemode", 60000, "bo"));
  EXPECT_TRUE(log.Has("[INFO] effect animemode: refused (id=13 status=3): clashes with freeze (id 12)\n")) << log.Text();
  EXPECT_EQ(overlay.entries.back(), "fail:x Anime Mode - bo: clashes with freeze (id 12)");
  ASSERT_TRUE(Start(14, "playerspeeddec", 0));
  Stop(12, "freeze");
  EXPECT_FALSE(Start(15, "animemode", 60000));
  EXPECT_TRUE(
      log.Has("[INFO] effect animemode: refused (id=15 status=3): waits for the speed steps (playerspeeddec) to be taken back\n"))
      << log.Text();
}

TEST_F(EffectEngineTest, AnswersForEachResultOfTheGame) {
  struct Case {
    std::string code;
    std::int32_t result;
    bool returns;  // what DispatchStart gives: false only when not applied now
    std::string answer;
    std::string log;
    std::string overlay;
    const char* missing = nullptr;  // the signature the game build lacks for it
  };
  const Case cases[] = {
      {"hp1", effects::kApplied, true, R"({"id":7, "status":0})", "[INFO] effect hp1: applied (id=7 dur=0 qty=1)\n",
       "start:1 HP - ann"},
      {"damage20", effects::kNotAppliedNow, false, R"({"id":7, "status":3,"message":"effect could not be applied"})",
       "[INFO] effect damage20: refused (id=7 status=3): the game could not apply it now\n",
       "fail:x Damage 20% - ann: the game could not apply it now"},
      {"credits", effects::kNotAppliedNow, false, R"({"id":7, "status":3,"message":"effect could not be applied"})",
       "[INFO] effect credits: refused (id=7 status=3): the gamestate signature is not found in this game build\n",
       "fail:x Credits - ann: the gamestate signature is not found in this game build", "gamestate"},
      {"bogus", effects::kUnknownCode, true, R"({"id":7, "status":1,"message":"unknown effect"})",
       "[WARN] effect bogus: unknown code\n", "fail:x bogus - ann"},
      {"spawn_x", effects::kUnknownCode, true, R"({"id":7, "status":1,"message":"unknown spawn type"})",
       "[WARN] effect spawn_x: unknown spawn key\n", "fail:x spawn_x - ann"},
      {"spawn_", effects::kUnknownCode, true, R"({"id":7, "status":1,"message":"unknown spawn type"})",
       "[WARN] effect spawn_: unknown spawn key\n", "fail:x spawn_ - ann"},
      {"spawn", effects::kUnknownCode, true, R"({"id":7, "status":1,"message":"unknown effect"})",
       "[WARN] effect spawn: unknown code\n", "fail:x spawn - ann"},
      {"spawn_random", effects::kUnknownCode, true, R"({"id":7, "status":1,"message":"unknown spawn type"})",
       "[WARN] effect spawn_random: unknown spawn key\n", "fail:x Spawn Random Enemy - ann"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    game.results[c.code] = c.result;
    if (c.missing != nullptr) game.missing[c.code] = c.missing;
    overlay.entries.clear();
    answers.marked.clear();
    EXPECT_EQ(Start(7, c.code, 0, "ann"), c.returns);
    EXPECT_EQ(answers.Take(), Answers{c.answer});
    EXPECT_EQ(answers.marked, std::vector<std::uint32_t>{7});
    if (!c.log.empty()) {
      EXPECT_EQ(log.Count(c.log), 1u) << log.Text();
    }
    EXPECT_EQ(overlay.entries, c.overlay.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.overlay});
    EXPECT_EQ(bridge.LastEffectLabel(), c.code);
  }
  EXPECT_TRUE(engine.TimedEffects().empty());
}

TEST_F(EffectEngineTest, DurationsQuantitiesAndTheLastEffectLabel) {
  // A timed code with a duration: an entry and the time remaining.
  EXPECT_TRUE(Start(1, "invulnerable", 8000, "ann"));
  // A timed code without a duration, and a one-shot with one: no entry, no time.
  EXPECT_TRUE(Start(2, "headsize_lg", 0));
  EXPECT_TRUE(Start(3, "hp1", 5000));
  EXPECT_TRUE(Start(4, "bodysize_lg", -5));
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":1, "status":0, "timeRemaining":8000})", R"({"id":2, "status":0})",
                                     R"({"id":3, "status":0})", R"({"id":4, "status":0})"}));
  ASSERT_EQ(engine.TimedEffects().size(), 1u);
  const effects::TimedEffect& entry = engine.TimedEffects().at(1);
  EXPECT_EQ(entry.code, "invulnerable");
  EXPECT_EQ(entry.remainingMs, 8000);
  EXPECT_EQ(entry.viewer, "ann");
  EXPECT_FALSE(entry.paused);
  EXPECT_EQ(answers.marked, (std::vector<std::uint32_t>{1, 2, 3, 4}));

  // Quantities of 0 or less are applied as 1; the log shows what came.
  game.calls.clear();
  EXPECT_TRUE(Start(5, "soulsadd", 0, "", 0));
  EXPECT_TRUE(Start(6, "soulssub", 0, "", -3));
  EXPECT_TRUE(Start(8, "soulsadd", 0, "", 3));
  EXPECT_EQ(game.calls, (std::vector<std::string>{"apply soulsadd 1", "apply soulssub 1", "apply soulsadd 3"}));
  EXPECT_TRUE(log.Has("[INFO] effect soulsadd: applied (id=5 dur=0 qty=0)\n"));
  EXPECT_TRUE(log.Has("[INFO] effect soulssub: applied (id=6 dur=0 qty=-3)\n"));
  EXPECT_TRUE(log.Has("[INFO] effect invulnerable: applied (id=1 dur=8000 qty=1)\n"));

  // The watchdog's label: the code, cut to 63 characters, set before the game is asked.
  const std::string longCode(80, 'z');
  game.results[longCode] = effects::kNotAppliedNow;
  EXPECT_FALSE(Start(9, longCode));
  EXPECT_EQ(bridge.LastEffectLabel(), std::string(63, 'z'));

  // A duration that is not whole milliseconds (the parser keeps its text): a
  // timed code is refused, not applied without an end; a one-shot ignores it.
  answers.Take();
  game.calls.clear();
  for (const char* code : {"invulnerable", "hp1"}) {
    service::Command c = Command(10, code);
    c.durationMalformed = true;
    c.durationText = "5000.5";
    EXPECT_TRUE(engine.DispatchStart(c, answers));
  }
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":10, "status":1,"message":"invalid duration \"5000.5\""})",
                                     R"({"id":10, "status":0})"}));
  EXPECT_EQ(game.calls, (std::vector<std::string>{"apply hp1 1"}));
  EXPECT_TRUE(log.Has("[WARN] effect invulnerable: invalid duration \"5000.5\" (id=10); nothing applied\n"));
}

TEST_F(EffectEngineTest, StopAllEndsEveryTimedEffectThenAnswersItself) {
  // Nothing running: one answer, whatever the game's state.
  game.linkReady = false;
  EXPECT_TRUE(Start(1, "stopall"));
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":1, "status":0})"}));
  EXPECT_TRUE(game.calls.empty());

  game.linkReady = true;
  ASSERT_TRUE(Start(4, "invulnerable", 30000, "ann"));
  ASSERT_TRUE(Start(2, "headsize_lg", 30000));
  ASSERT_TRUE(Start(3, "playerspeedinc", 30000, "bob"));
  answers.Take();
  game.calls.clear();
  overlay.entries.clear();
  game.failingStops = {"headsize_lg"};
  EXPECT_TRUE(Start(9, "clearState"));
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":2, "status":0})", R"({"id":3, "status":0})", R"({"id":4, "status":0})",
                                     R"({"id":9, "status":0})"}));
  EXPECT_EQ(game.calls, (std::vector<std::string>{"stop headsize_lg", "stop playerspeedinc", "stop invulnerable"}));
  EXPECT_EQ(overlay.entries,
            (std::vector<std::string>{"end:- Big Head", "end:- Speed Up - bob", "end:- Invincibility - ann"}));
  EXPECT_TRUE(engine.TimedEffects().empty());
  EXPECT_EQ(engine.PendingRestores(), (std::vector<std::string>{"headsize_lg"}));
}

TEST_F(EffectEngineTest, StopRequests) {
  ASSERT_TRUE(Start(5, "invulnerable", 30000, "ann"));
  answers.Take();
  game.calls.clear();
  answers.marked.clear();

  // The running effect under the id: undone and answered once.
  Stop(5, "invulnerable");
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":5, "status":0})"}));
  EXPECT_EQ(answers.marked, (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"stop invulnerable"}));
  EXPECT_TRUE(engine.TimedEffects().empty());

  // Not running: a stop takes back only what a start of its code without a
  // duration left applied, one start per stop; a failed undo waits, once.
  ASSERT_TRUE(Start(9, "headsize_lg", 0));
  ASSERT_TRUE(Start(10, "headsize_lg", 0));
  answers.Take();
  game.calls.clear();
  game.failingStops = {"headsize_lg", "gender"};
  Stop(11, "headsize_lg");
  Stop(12, "headsize_lg");
  Stop(13, "headsize_lg");  // both taken back already
  Stop(14, "gender");       // not timed: nothing to take back
  Stop(15, "");             // no code: nothing to undo
  Stop(16, "stopall");      // a stop without a code ends only what runs under its id
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":11, "status":0})", R"({"id":12, "status":0})", R"({"id":13, "status":0})",
                                     R"({"id":14, "status":0})", R"({"id":15, "status":0})", R"({"id":16, "status":0})"}));
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"stop headsize_lg", "stop headsize_lg"}));
  EXPECT_EQ(engine.PendingRestores(), (std::vector<std::string>{"headsize_lg"}));
  EXPECT_EQ(log.Count("[WARN] stop(headsize_lg) failed; will retry once playable\n"), 1u);
}

// A stop whose id is not running never ends what another request runs: a stop
// that replaced its own queued start, or one for a start that was refused or
// expired, reaches the game only for a start of its code without a duration,
// and even then not while a running effect holds the code's values.
TEST_F(EffectEngineTest, AStrayStopLeavesOtherRequestsEffectsAlone) {
  for (const char* code : {"invulnerable", "ohko", "playthrunuminc"}) {
    SCOPED_TRACE(code);
    ASSERT_TRUE(Start(4, code, 30000));
    game.calls.clear();
    Stop(5, code);
    EXPECT_TRUE(game.TakeCalls().empty());
    EXPECT_EQ(engine.TimedEffects().count(4), 1u);
    Stop(4, code);
    EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{std::string("stop ") + code}));
  }
  // A start without a duration, then a timed one of its group: the stop of the
  // first leaves the undo to the running one, whose end writes the player's own.
  ASSERT_TRUE(Start(6, "playthrunuminc", 0));
  ASSERT_TRUE(Start(7, "playthrunumdec", 30000));
  game.calls.clear();
  Stop(6, "playthrunuminc");
  EXPECT_TRUE(game.TakeCalls().empty());
  EXPECT_EQ(engine.UntimedHolds("playthrunuminc"), 0);
  Stop(7, "playthrunumdec");
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"stop playthrunumdec"}));
  // Stop-all takes back the starts without a duration too.
  ASSERT_TRUE(Start(8, "invisible", 0));
  ASSERT_TRUE(Start(9, "playerspeedinc", 0));
  ASSERT_TRUE(Start(10, "playerspeedinc", 0));
  game.calls.clear();
  ASSERT_TRUE(Start(11, "stopall", 0));
  EXPECT_EQ(game.TakeCalls(),
            (std::vector<std::string>{"stop invisible", "stop playerspeedinc", "stop playerspeedinc"}));
  EXPECT_EQ(engine.UntimedHolds("invisible") + engine.UntimedHolds("playerspeedinc"), 0);
}

TEST_F(EffectEngineTest, AStopThatCrossesTheEffectsEndUndoesNothingMore) {
  // Two speed steps; the first runs out while the service's stop for it is on
  // its way. Undoing it again would take the second one's step away.
  ASSERT_TRUE(Start(1, "playerspeedinc", 1000));
  ASSERT_TRUE(Start(2, "playerspeedinc", 60000));
  game.calls.clear();
  Pass(500);
  Pass(500);
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"tick playerspeedinc", "tick playerspeedinc",
                                                        "tick playerspeedinc", "tick playerspeedinc",
                                                        "stop playerspeedinc"}));
  answers.Take();
  Stop(1, "playerspeedinc");
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":1, "status":0})"}));
  EXPECT_TRUE(game.calls.empty());
  EXPECT_EQ(engine.TimedEffects().count(2), 1u);
  // A stopped one likewise; a new start under the id makes it stoppable again.
  Stop(2, "playerspeedinc");
  Stop(2, "playerspeedinc");
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"stop playerspeedinc"}));
  ASSERT_TRUE(Start(2, "playerspeedinc", 0));
  Stop(2, "playerspeedinc");
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"apply playerspeedinc 1", "stop playerspeedinc"}));
  // Another code under an ended id has nothing of its own to undo.
  Stop(1, "headsize_lg");
  EXPECT_TRUE(game.calls.empty());
}

TEST_F(EffectEngineTest, AStartThatReusesTheIdOfARunningEffectEndsThatEffectOnceApplied) {
  ASSERT_TRUE(Start(5, "invulnerable", 30000, "ann"));
  Pass(100);
  answers.Take();
  game.calls.clear();
  overlay.entries.clear();

  // Another timed code under the same id: once it is applied the invincibility
  // is undone, and the service hears only of the new one.
  EXPECT_TRUE(Start(5, "headsize_lg", 9000, "bob"));
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"apply headsize_lg 1", "stop invulnerable"}));
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":5, "status":0, "timeRemaining":9000})"}));
  EXPECT_EQ(overlay.entries, (std::vector<std::string>{"end:- Invincibility - ann", "start:Big Head - bob"}));
  const effects::TimedEffect& entry = engine.TimedEffects().at(5);
  EXPECT_EQ(entry.code, "headsize_lg");
  EXPECT_EQ(entry.remainingMs, 9000);
  EXPECT_EQ(entry.viewer, "bob");

  // Its undo fails: it waits in the pending list like any failed stop.
  game.failingStops = {"headsize_lg"};
  EXPECT_TRUE(Start(5, "playerspeedinc", 4000));
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"apply playerspeedinc 1", "stop headsize_lg"}));
  EXPECT_EQ(engine.PendingRestores(), (std::vector<std::string>{"headsize_lg"}));
  // The speed steps skip the conflict test, so the same code can come again
  // under the same id: the new step first, then the earlier one taken back.
  EXPECT_TRUE(Start(5, "playerspeedinc", 4000));
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"apply playerspeedinc 1", "stop playerspeedinc"}));
  EXPECT_EQ(engine.OutstandingSteps("playerspeedinc"), 1);
  answers.Take();

  // A start that the game refuses now leaves the running effect as it was: it
  // runs on and ends as usual.
  game.results["ohko"] = effects::kNotAppliedNow;
  EXPECT_FALSE(Start(5, "ohko", 4000));
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"apply ohko 1"}));
  ASSERT_EQ(engine.TimedEffects().count(5), 1u);
  EXPECT_EQ(engine.TimedEffects().at(5).code, "playerspeedinc");
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":5, "status":3,"message":"effect could not be applied"})"}));
  for (int i = 0; i < 8; ++i) Pass(500);
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":5, "status":8})"}));
  EXPECT_EQ(engine.OutstandingSteps("playerspeedinc"), 0);
  // A refused start (conflict) or a one-shot under the id touches nothing.
  ASSERT_TRUE(Start(6, "freeze", 4000));
  game.calls.clear();
  EXPECT_FALSE(Start(6, "freeze", 4000));
  EXPECT_TRUE(Start(6, "hp1", 4000));
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"apply hp1 1"}));
  EXPECT_EQ(engine.TimedEffects().at(6).code, "freeze");
}

TEST_F(EffectEngineTest, ASuccessfulStartDropsPendingUndosOfItsCodeAndGroups) {
  struct Case {
    std::string start;
    std::vector<std::string> left;
  };
  const std::vector<std::string> pending = {"animemode", "infstamina", "nostamina", "freeze", "clumsy", "invulnerable"};
  const Case cases[] = {
      {"freeze", {"infstamina", "nostamina", "clumsy", "invulnerable"}},  // 0x10 is in animemode's 0x34
      {"animemode", {"clumsy", "invulnerable"}},
      {"infstamina", {"freeze", "clumsy", "invulnerable"}},
      {"invulnerable", {"animemode", "infstamina", "nostamina", "freeze", "clumsy"}},
      {"hp1", {"animemode", "infstamina", "nostamina", "freeze", "clumsy", "invulnerable"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EffectEngine fresh(game, overlay, LabelInto(bridge), [this] { return now; });
    for (const std::string& code : pending) fresh.AddPendingRestore(code);
    game.calls.clear();
    ASSERT_TRUE(fresh.DispatchStart(Command(1, c.start), answers));
    EXPECT_EQ(fresh.PendingRestores(), c.left);
    // A start whose undo (or a group-mate's) waits keeps the values it will write back.
    const std::string keep = c.left.size() < pending.size() ? " keep" : "";
    EXPECT_EQ(game.calls, (std::vector<std::string>{"apply " + c.start + " 1" + keep})) << "dropped untried";
  }
  // A start that is not applied drops nothing.
  EffectEngine fresh(game, overlay, LabelInto(bridge), [this] { return now; });
  fresh.AddPendingRestore("invulnerable");
  game.results["invulnerable"] = effects::kNotAppliedNow;
  EXPECT_FALSE(fresh.DispatchStart(Command(1, "invulnerable"), answers));
  EXPECT_EQ(fresh.PendingRestores(), (std::vector<std::string>{"invulnerable"}));
}

// ---- timed effects ----

TEST_F(EffectEngineTest, CountsDownRealTimeAndFinishesWithStatus8) {
  ASSERT_TRUE(Start(1, "invulnerable", 10000, "ann"));
  answers.Take();
  game.calls.clear();
  overlay.entries.clear();
  int passes = 0;
  while (engine.TimedEffects().count(1) != 0 && passes < 200) {
    Pass(passes % 2 == 0 ? 90 : 110);  // uneven cycles: the time counts, not the passes
    ++passes;
  }
  EXPECT_EQ(passes, 100) << "after 99 passes 9990 ms have counted";
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":1, "status":8})"}));
  EXPECT_EQ(std::count(game.calls.begin(), game.calls.end(), "tick invulnerable"), 100);
  EXPECT_EQ(game.calls.back(), "stop invulnerable");
  EXPECT_EQ(overlay.entries, (std::vector<std::string>{"end:- Invincibility - ann"}));
  EXPECT_TRUE(log.Has("[INFO] timed 1 (invulnerable): finished\n"));
  EXPECT_TRUE(answers.marked == std::vector<std::uint32_t>{1}) << "marked once, at the start";
}

TEST_F(EffectEngineTest, PassClockClampsLongGaps) {
  struct Case {
    std::int64_t gapMs;
    std::int32_t counted;
  };
  const Case cases[] = {{0, 0}, {99, 99}, {500, 500}, {501, 100}, {3000, 100}, {3600000, 100}, {-200, 0}};
  ASSERT_TRUE(Start(1, "headsize_lg", 1000000));
  Pass(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gapMs);
    const std::int32_t before = Remaining(1);
    Pass(c.gapMs);
    EXPECT_EQ(before - Remaining(1), c.counted);
  }
  // A clock that went back is the new reference: the next pass counts from it.
  Pass(200);
  EXPECT_EQ(Remaining(1), 1000000 - 899 - 200);
}

// Each pass counts whole milliseconds and carries the fraction left over to
// the next: on passes of 100.7 ms a 60 s effect ends after 60.02 s, not after
// 600 passes of 100 ms (60.42 s).
TEST_F(EffectEngineTest, PassesKeepTheirFractionsOfAMillisecond) {
  ASSERT_TRUE(Start(1, "invulnerable", 60000));
  Pass(0);
  int passes = 0;
  while (engine.TimedEffects().count(1) != 0 && passes < 1000) {
    now += std::chrono::microseconds(100700);
    engine.AdvanceTimedEffects(GameState::Ready, &answers);
    ++passes;
  }
  EXPECT_EQ(passes, 596);
}

TEST_F(EffectEngineTest, PausesWhileNotPlayableAndResumes) {
  ASSERT_TRUE(Start(1, "invulnerable", 10000));
  ASSERT_TRUE(Start(2, "headsize_lg", 20000));
  Pass(100);
  Pass(400);
  answers.Take();
  game.calls.clear();

  // Ready to Loading: status 6 once per effect, with the time left; no tick.
  Pass(100, GameState::Loading);
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":1, "status":6, "timeRemaining":9500})",
                                     R"({"id":2, "status":6, "timeRemaining":19500})"}));
  EXPECT_TRUE(log.Has("[VERB] timed 1 (invulnerable): paused, state=Loading (9500 ms left)\n"));
  for (GameState s : {GameState::Loading, GameState::Dead, GameState::Unknown, GameState::Resting}) Pass(400, s);
  EXPECT_TRUE(answers.sent.empty());
  EXPECT_TRUE(game.calls.empty()) << "paused effects are neither refreshed nor counted";
  EXPECT_EQ(Remaining(1), 9500);
  EXPECT_TRUE(engine.TimedEffects().at(1).paused);

  // Back: status 7 once per effect, refreshed and counted in the same pass.
  Pass(300, GameState::Ready);
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":1, "status":7, "timeRemaining":9500})",
                                     R"({"id":2, "status":7, "timeRemaining":19500})"}));
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"tick invulnerable", "tick headsize_lg"}));
  EXPECT_EQ(Remaining(1), 9200);
  EXPECT_TRUE(log.Has("[VERB] timed 2 (headsize_lg): resumed (19500 ms left)\n"));

  // A safe area is playable; death is not.
  Pass(100, GameState::SafeArea);
  EXPECT_TRUE(answers.sent.empty());
  EXPECT_EQ(Remaining(1), 9100);
  Pass(100, GameState::Dead);
  EXPECT_EQ(answers.Take().size(), 2u);
  EXPECT_TRUE(log.Has("[VERB] timed 1 (invulnerable): paused, state=Dead (9100 ms left)\n"));

  // A paused effect only ends by a stop.
  Stop(1, "invulnerable");
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":1, "status":0})"}));
  EXPECT_EQ(engine.TimedEffects().size(), 1u);
}

TEST_F(EffectEngineTest, TimerListShowsNamesAndTimeLeftAndEmptiesOnce) {
  ASSERT_TRUE(Start(3, "invulnerable", 75000, "ann"));
  ASSERT_TRUE(Start(1, "playerspeedinc", 600));
  ASSERT_TRUE(Start(2, "headsize_lg", 3599999, std::string(200, 'v')));
  Pass(100);
  // Before this pass's countdown, in table order.
  EXPECT_EQ(overlay.timers, "Speed Up 0:00\nBig Head 59:59 - " + std::string(200, 'v') + "\nInvincibility 1:15 - ann\n");
  Pass(100, GameState::Loading);
  EXPECT_EQ(overlay.timers, "Speed Up 0:00\nBig Head 59:59 - " + std::string(200, 'v') + "\nInvincibility 1:14 - ann\n")
      << "paused effects listed with their time";

  // The list empties once, in the pass after the last effect ended.
  EXPECT_TRUE(Start(9, "stopall"));
  const int updates = overlay.timerUpdates;
  Pass(100);
  EXPECT_EQ(overlay.timers, "");
  Pass(100);
  Pass(100);
  EXPECT_EQ(overlay.timerUpdates, updates + 1);
}

TEST_F(EffectEngineTest, NoConnectorNoCountdown) {
  ASSERT_TRUE(Start(1, "invulnerable", 1000));
  Pass(100);
  EXPECT_EQ(overlay.timers, "Invincibility 0:01\n");
  game.calls.clear();
  now += 2000ms;
  engine.AdvanceTimedEffects(GameState::Ready, nullptr);
  now += 2000ms;
  engine.AdvanceTimedEffects(GameState::Loading, nullptr);
  EXPECT_EQ(overlay.timers, "");
  EXPECT_TRUE(game.calls.empty());
  EXPECT_EQ(Remaining(1), 900);
  EXPECT_FALSE(engine.TimedEffects().at(1).paused);
}

TEST_F(EffectEngineTest, FailedUndoAtTheEndWaitsForALivePlayer) {
  ASSERT_TRUE(Start(1, "ohko", 500));
  ASSERT_TRUE(Start(2, "clumsy", 500));
  answers.Take();
  game.failingStops = {"ohko", "clumsy"};
  Pass(500);
  // Status 8 all the same, and each code waits once.
  EXPECT_EQ(answers.Take(), (Answers{R"({"id":1, "status":8})", R"({"id":2, "status":8})"}));
  EXPECT_EQ(engine.PendingRestores(), (std::vector<std::string>{"ohko", "clumsy"}));
  EXPECT_EQ(log.Count("[WARN] stop(ohko) failed; will retry once playable\n"), 1u);

  // No tries while the player is not alive.
  game.alive = false;
  game.calls.clear();
  engine.RetryPendingRestores();
  EXPECT_TRUE(game.calls.empty());

  // Alive: every code once per pass, until it lands; a failing one keeps its place.
  game.alive = true;
  game.failingStops = {"ohko"};
  engine.RetryPendingRestores();
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"stop ohko", "stop clumsy"}));
  EXPECT_EQ(engine.PendingRestores(), (std::vector<std::string>{"ohko"}));
  EXPECT_EQ(log.Count("[INFO] deferred restore for clumsy landed\n"), 1u);
  engine.RetryPendingRestores();
  engine.RetryPendingRestores();
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"stop ohko", "stop ohko"}));
  EXPECT_EQ(log.Count("stop(ohko) failed"), 1u) << "warned once while it waits";
  game.failingStops.clear();
  engine.RetryPendingRestores();
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"stop ohko"}));
  EXPECT_TRUE(engine.PendingRestores().empty());
  EXPECT_TRUE(log.Has("[INFO] deferred restore for ohko landed\n"));
  engine.RetryPendingRestores();
  EXPECT_TRUE(game.calls.empty());

  // A later start of the same code drops the pending undo without trying it.
  game.failingStops = {"invisible"};
  ASSERT_TRUE(Start(3, "invisible", 100));
  Pass(100);
  ASSERT_EQ(engine.PendingRestores(), (std::vector<std::string>{"invisible"}));
  game.calls.clear();
  ASSERT_TRUE(Start(4, "invisible", 100));
  EXPECT_TRUE(engine.PendingRestores().empty());
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"apply invisible 1 keep"}));
}

TEST_F(EffectEngineTest, EachFailedSpeedStepUndoWaitsOnItsOwn) {
  // Two speed-ups end during a loading screen: two steps to take back.
  ASSERT_TRUE(Start(1, "playerspeedinc", 60000));
  ASSERT_TRUE(Start(2, "playerspeedinc", 60000));
  ASSERT_TRUE(Start(3, "invulnerable", 60000));
  game.failingStops = {"playerspeedinc", "invulnerable"};
  ASSERT_TRUE(Start(4, "stopall"));
  Stop(5, "invulnerable");
  EXPECT_EQ(engine.PendingRestores(), (std::vector<std::string>{"playerspeedinc", "playerspeedinc", "invulnerable"}));
  EXPECT_EQ(log.Count("stop(playerspeedinc) failed"), 1u);
  // A new speed-up leaves them waiting: its own end takes only its own step back.
  game.calls.clear();
  game.failingStops.clear();
  ASSERT_TRUE(Start(6, "playerspeedinc", 60000));
  EXPECT_EQ(engine.PendingRestores().size(), 3u);
  engine.RetryPendingRestores();
  EXPECT_EQ(game.TakeCalls(), (std::vector<std::string>{"apply playerspeedinc 1", "stop playerspeedinc",
                                                        "stop playerspeedinc", "stop invulnerable"}));
  EXPECT_TRUE(engine.PendingRestores().empty());
  EXPECT_EQ(log.Count("[INFO] deferred restore for playerspeedinc landed\n"), 2u);
}

TEST_F(EffectEngineTest, DiscardForgetsEverythingQuietly) {
  ASSERT_TRUE(Start(1, "invulnerable", 10000));
  ASSERT_TRUE(Start(2, "freeze", 10000));
  engine.AddPendingRestore("clumsy");
  answers.Take();
  game.calls.clear();
  overlay.entries.clear();
  engine.DiscardTimedEffects();
  EXPECT_TRUE(engine.TimedEffects().empty());
  EXPECT_TRUE(game.calls.empty());
  EXPECT_TRUE(answers.sent.empty());
  EXPECT_TRUE(overlay.entries.empty());
  EXPECT_EQ(engine.PendingRestores(), (std::vector<std::string>{"clumsy"})) << "pending undos outlive the table";
}

// ---- through a real Connector ----

// The engine answering through the Connector to a service socket: the bytes on
// the wire, and requests that dispatch answered never expire.
class EffectEngineLinkTest : public ::testing::Test, public testing_support::LinkFixture {
 protected:
  std::shared_ptr<service::Command> Receive(const std::string& json) {
    connector->HandleMessage(json);
    return connector->PopCommand();
  }
  // As the worker applies a request it took.
  bool Dispatch(const std::shared_ptr<service::Command>& command) {
    bool applied = false;
    connector->HandleTaken(command, [&](const auto& taken) { applied = engine.DispatchStart(*taken, answers); });
    return applied;
  }
  void Pass(std::int64_t ms, GameState state) {
    now += std::chrono::milliseconds(ms);
    engine.AdvanceTimedEffects(state, &answers);
  }

  FakeGame game;
  RecordingOverlay overlay;
  core::BridgeState bridge;
  EffectEngine::SteadyTime now{};
  EffectEngine engine{game, overlay, LabelInto(bridge), [this] { return now; }};
  core::ConnectorAnswers answers{connector.get()};
};

TEST_F(EffectEngineLinkTest, ATimedEffectsLifeOnTheWire) {
  ASSERT_TRUE(Link());
  auto start = Receive(R"({"id":4,"type":1,"code":"invulnerable","viewer":"ann","duration":1000})");
  ASSERT_TRUE(start);
  ASSERT_TRUE(Dispatch(start));
  Pass(100, GameState::Ready);
  Pass(100, GameState::Loading);
  Pass(100, GameState::Loading);
  Pass(100, GameState::Ready);
  for (int i = 0; i < 8; ++i) Pass(100, GameState::Ready);
  auto other = Receive(R"({"id":5,"type":1,"code":"headsize_lg","duration":60000})");
  auto more = Receive(R"({"id":6,"type":1,"code":"freeze","duration":60000})");
  ASSERT_TRUE(Dispatch(other));
  ASSERT_TRUE(Dispatch(more));
  auto stopAll = Receive(R"({"id":7,"type":1,"code":"stopall"})");
  ASSERT_TRUE(Dispatch(stopAll));
  EXPECT_EQ(service.ReadMessages(9), (std::vector<std::string>{
                                         R"({"id":4, "status":0, "timeRemaining":1000})",
                                         R"({"id":4, "status":6, "timeRemaining":900})",
                                         R"({"id":4, "status":7, "timeRemaining":900})",
                                         R"({"id":4, "status":8})",
                                         R"({"id":5, "status":0, "timeRemaining":60000})",
                                         R"({"id":6, "status":0, "timeRemaining":60000})",
                                         R"({"id":5, "status":0})",
                                         R"({"id":6, "status":0})",
                                         R"({"id":7, "status":0})",
                                     }));
  // Answered: the expiry has nothing left to answer.
  clock.AdvanceMs(20000);
  connector->RunTimerPass();
  EXPECT_EQ(service.ReadFor(std::chrono::milliseconds(200)), "");
}

}  // namespace
