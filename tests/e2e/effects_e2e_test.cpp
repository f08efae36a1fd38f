// Effects over real TCP: stormbell-sim sends them, the bridge in the testbed
// (linux build, or the windows build under Wine) applies them, and the game's
// console shows what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/stormbell_sim_run.hpp"
#include "support/testbed_run.hpp"
#include "testbed/reply_fields.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::StormbellSimRun;
using testing_support::TestbedRun;

using Values = testbed::Fields;

// "500", or a bound: "<10", ">400".
bool Matches(const std::string& actual, const std::string& expected) {
  if (!expected.empty() && (expected[0] == '<' || expected[0] == '>')) {
    const double a = std::strtod(actual.c_str(), nullptr);
    const double bound = std::strtod(expected.c_str() + 1, nullptr);
    return !actual.empty() && (expected[0] == '<' ? a < bound : a > bound);
  }
  return actual == expected;
}

std::string Prefix(std::uint32_t id) { return "{\"id\":" + std::to_string(id) + ","; }

class EffectsE2E : public ::testing::TestWithParam<testing_support::SessionBuilds> {
 protected:
  // The sim listening, the game started, linked, and Ready.
  void StartReady() {
    ASSERT_TRUE(sim.Start({"--expect-all-answered"})) << sim.Stderr();
    ASSERT_TRUE(game.Start({"--boot-ms", "0"})) << game.Stderr();
    ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << game.Log();
    ASSERT_TRUE(WaitReady()) << sim.Transcript() << game.Log();
  }
  bool WaitReady(std::chrono::milliseconds timeout = 30s) { return sim.WaitReady(timeout); }
  Values State() {
    std::string reply = game.Command("state");
    EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
    return testbed::ParseReplyFields(reply);
  }
  // Sends a start and gives its id and its answer's bytes.
  std::pair<std::uint32_t, std::string> Start(const std::string& code, const std::string& options = "") {
    auto id = sim.Request("start " + code + (options.empty() ? "" : " " + options));
    EXPECT_TRUE(id) << sim.Transcript();
    if (!id) return {0, ""};
    return {*id, Message(*id)};
  }
  // The count-th message the bridge sent for this id.
  std::string Message(std::uint32_t id, std::size_t count = 1, std::chrono::milliseconds timeout = 15s) {
    return sim.WaitForMessage(Prefix(id), timeout, count).value_or("(none)");
  }
  void ExpectValues(const Values& values, const std::map<std::string, std::string>& expected, const std::string& when) {
    for (const auto& [key, want] : expected) {
      auto it = values.find(key);
      EXPECT_TRUE(it != values.end() && Matches(it->second, want))
          << when << ": " << key << " is " << (it != values.end() ? it->second : "missing") << ", expected " << want;
    }
  }
  void Quit() {
    EXPECT_EQ(game.Quit(), 0);
    EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();
  }

  StormbellSimRun sim{GetParam().sim};
  TestbedRun game{GetParam().game};
};

TEST_P(EffectsE2E, EveryPlayerCodeWritesTheGameAndTimedOnesAreUndoneAtTheirEnd) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  struct Case {
    const char* code;
    const char* options;
    std::vector<const char*> setup;               // console commands first
    std::map<std::string, std::string> applied;   // after the answer
    std::map<std::string, std::string> finished;  // timed: after the status 8
  };
  const std::vector<Case> cases = {
      {"hp1", "", {}, {{"hp", "1"}}, {}},
      {"hphalf", "", {}, {{"hp", "250"}}, {}},
      {"hpfull", "", {"set hp 100"}, {{"hp", "500"}}, {}},
      {"damage20", "", {}, {{"hp", "400"}}, {}},
      {"heal20", "", {}, {{"hp", "500"}}, {}},
      {"drainstamina", "", {}, {{"stamina", "<10"}}, {}},
      {"restorestamina", "", {"set stamina 10"}, {{"stamina", "120"}}, {}},
      {"drainmp", "", {}, {{"fp", "<5"}}, {}},
      {"restoremp", "", {"set fp 10"}, {{"fp", "100"}}, {}},
      {"soulsadd", "--quantity 2", {"set souls 1000"}, {{"souls", "1200"}}, {}},
      {"soulssub", "--quantity 3", {}, {{"souls", "900"}}, {}},
      {"gender", "", {}, {{"gender", "1"}}, {}},
      {"credits", "", {}, {{"credits", "1"}}, {}},
      {"ohko", "--duration 400", {}, {{"basemaxhp", "1"}}, {{"basemaxhp", "500"}}},
      {"nostamina", "--duration 400", {}, {{"stamina", "<10"}}, {}},
      {"nomp", "--duration 400", {}, {{"fp", "<5"}}, {}},
      {"playerspeedinc", "--duration 400", {}, {{"speed", "1.3"}}, {{"speed", "1.0"}}},
      {"playerspeeddec", "--duration 400", {}, {{"speed", "0.75"}}, {{"speed", "1.0"}}},
      {"freeze", "--duration 400", {}, {{"speed", "0.0"}}, {{"speed", "1.0"}}},
      {"animemode",
       "--duration 400",
       {},
       {{"speed", "4.0"}, {"slot0", "110000"}, {"slot5", "110000"}, {"pflags", "16"}},
       {{"speed", "1.0"}, {"slot0", "20000"}, {"slot5", "25000"}, {"pflags", "0"}}},
      {"soulsleak", "--duration 400", {"set souls 1000"}, {}, {{"souls", "<1000"}}},
      {"soulmagnet", "--duration 400", {"set souls 1000"}, {}, {{"souls", ">1000"}}},
      {"curse", "--duration 400", {"set hp 500"}, {}, {{"hp", "<500"}}},
      {"blessing", "--duration 400", {"set hp 400"}, {}, {{"hp", ">400"}}},
      {"playthrunuminc", "--duration 400", {}, {{"playthrough", "1"}}, {{"playthrough", "0"}}},
      {"playthrunumdec", "--duration 400", {"set playthrough 3"}, {{"playthrough", "2"}}, {{"playthrough", "3"}}},
      {"headsize_lg", "--duration 400", {}, {{"head", "8.0"}}, {{"head", "0.0"}}},
      {"bodysize_lg", "--duration 400", {}, {{"body0", "5.0"}, {"body5", "5.0"}}, {{"body0", "0.0"}, {"body5", "0.0"}}},
      {"noattack", "--duration 400", {}, {{"noattack", "64"}}, {{"noattack", "0"}}},
      {"clumsy", "--duration 400", {}, {{"str", "1"}, {"dex", "1"}}, {{"str", "20"}, {"dex", "15"}}},
      {"infstamina", "--duration 400", {}, {{"pflags", "16"}}, {{"pflags", "0"}}},
      {"infmp", "--duration 400", {}, {{"pflags", "32"}}, {{"pflags", "0"}}},
      {"infinventory", "--duration 400", {}, {{"inventory", "8"}}, {{"inventory", "0"}}},
      {"invulnerable", "--duration 400", {}, {{"invuln", "128"}}, {{"invuln", "0"}}},
      {"invisible", "--duration 400", {}, {{"invis", "0"}}, {{"invis", "1"}}},
      {"kill", "", {}, {{"hp", "0"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    for (const char* line : c.setup) ASSERT_EQ(game.Command(line), "ok") << line;
    auto [id, answer] = Start(c.code, c.options);
    const bool timed = !c.finished.empty() || std::string(c.options).find("--duration") != std::string::npos;
    if (timed) {
      EXPECT_EQ(answer, Prefix(id) + " \"status\":0, \"timeRemaining\":400}") << sim.Transcript();
    } else {
      EXPECT_EQ(answer, Prefix(id) + " \"status\":0}") << sim.Transcript();
    }
    ExpectValues(State(), c.applied, "applied");
    if (timed) {
      EXPECT_EQ(Message(id, 2, 10s), Prefix(id) + " \"status\":8}") << sim.Transcript();
      ExpectValues(State(), c.finished, "finished");
    }
  }
  // "kill" left the player dead: back to Ready for the probes.
  ASSERT_EQ(game.Command("revive"), "ok");
  ASSERT_TRUE(WaitReady());
  const std::string log = game.Log();
  EXPECT_EQ(CountOf(log, "[INFO] effect hp1: applied (id="), 1u) << log;
  EXPECT_EQ(CountOf(log, "): finished\n"), 22u) << log;
  EXPECT_EQ(log.find("will retry once playable"), std::string::npos) << log;
  Quit();
}

TEST_P(EffectsE2E, EnemyCodesAndSpawning) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  // Two enemies in reach (5 and 12 m), one beyond the 20 m (30 m).
  for (const char* line : {"enemy add 6 5 300 300", "enemy add 6 12 300 300", "enemy add 6 30 300 300"}) {
    ASSERT_EQ(game.Command(line).rfind("ok ", 0), 0u) << line;
  }
  // HP by character index, from "ok INDEX:TEAM:HP/MAXHP:DISTANCE ...".
  auto enemies = [&] {
    std::map<int, int> hp;
    std::istringstream in(game.Command("enemy list"));
    std::string word;
    in >> word;
    while (in >> word) {
      const int index = std::atoi(word.c_str());
      const std::size_t hpAt = word.find(':', word.find(':') + 1) + 1;
      hp[index] = std::atoi(word.c_str() + hpAt);
    }
    return hp;
  };
  auto inReach = [&](std::map<int, int> hp) { return std::vector<int>{hp[1], hp[2]}; };
  auto expectApplied = [&](const char* code) {
    auto [id, answer] = Start(code);
    EXPECT_EQ(answer, Prefix(id) + " \"status\":0}") << code << "\n" << sim.Transcript();
  };
  expectApplied("damageenemies");
  EXPECT_EQ(inReach(enemies()), (std::vector<int>{225, 225}));
  expectApplied("healenemies");
  EXPECT_EQ(inReach(enemies()), (std::vector<int>{300, 300}));
  expectApplied("damageenemy");
  auto one = inReach(enemies());
  EXPECT_EQ(std::count(one.begin(), one.end(), 225), 1);
  expectApplied("healenemy");
  expectApplied("killenemy");
  one = inReach(enemies());
  EXPECT_EQ(std::count(one.begin(), one.end(), 0), 1);
  expectApplied("killenemies");
  EXPECT_EQ(inReach(enemies()), (std::vector<int>{0, 0}));
  EXPECT_EQ(enemies()[3], 300) << "out of reach";
  // Nobody left in reach: not applied now.
  auto [none, noneAnswer] = Start("killenemy");
  EXPECT_EQ(noneAnswer, Prefix(none) + " \"status\":3,\"message\":\"effect could not be applied\"}");

  EXPECT_EQ(game.Command("spawns"), "ok 0");
  expectApplied("spawn_random");
  EXPECT_EQ(game.Command("spawns"), "ok 1");
  const std::string log = game.Log();
  EXPECT_NE(log.find("[INFO] enemies: mode=1 all=1 candidates=2 applied=2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] spawn: created "), std::string::npos) << log;
  Quit();
}

// The game's CreateNpc misbehaving the ways a real game's code does: what its
// own frames handle is no fault of the call; what leaves it is, and the game
// (whose frames are unwound, its lock released) runs on.
TEST_P(EffectsE2E, CreateNpcThatPrintsRecoversFaultsOrThrows) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  std::uint64_t spawns = 0;
  auto spawn = [&](const char* mode, int status) {
    SCOPED_TRACE(mode);
    auto [id, answer] = Start("spawn_random");
    const std::string expected = status == 0 ? Prefix(id) + " \"status\":0}"
                                             : Prefix(id) + " \"status\":3,\"message\":\"effect could not be applied\"}";
    EXPECT_EQ(answer, expected) << sim.Transcript() << game.Log();
    if (status == 0) ++spawns;
    EXPECT_EQ(game.Command("spawns"), "ok " + std::to_string(spawns));
    // A spawn that worked spaces the next one out; wait it out.
    if (status == 0) std::this_thread::sleep_for(1100ms);
  };
  struct Case {
    const char* mode;
    int status;  // of spawn_random; -1: the build cannot misbehave so
  };
  const bool windows = GetParam().game == Build::Windows;
  const Case cases[] = {{"debugprint", windows ? 0 : -1}, {"handled", windows ? 0 : -1},
                        {"throw", windows ? 3 : -1},      {"fault", 3},
                        {"on", 3}};
  std::size_t faults = 0;
  for (const Case& c : cases) {
    const std::string reply = game.Command(std::string("npcfault ") + c.mode);
    if (c.status < 0) {
      EXPECT_EQ(reply.rfind("error: not in the linux game", 0), 0u) << c.mode << ": " << reply;
      continue;
    }
    ASSERT_EQ(reply, "ok") << c.mode;
    spawn(c.mode, c.status);
    if (c.status == 3) {
      ++faults;
      EXPECT_TRUE(game.WaitForLog("[ERROR] spawn: CreateNpc call faulted", 5s, faults)) << c.mode << game.Log();
    }
    ASSERT_EQ(game.Command("npcfault off"), "ok");
    spawn("off", 0);
  }
  EXPECT_EQ(game.Command("npcfault maybe"), "error: usage: npcfault off|fault|debugprint|handled|throw");
  Quit();
}

TEST_P(EffectsE2E, ATimedEffectPausesThroughALoadingScreenAndResumes) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  auto [id, answer] = Start("invulnerable", "--viewer ann --duration 4000");
  EXPECT_EQ(answer, Prefix(id) + " \"status\":0, \"timeRemaining\":4000}");
  EXPECT_EQ(State()["invuln"], "128");
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(game.Command("load 1000"), "ok");
  const std::string paused = Message(id, 2, 5s);
  ASSERT_EQ(paused.rfind(Prefix(id) + " \"status\":6, \"timeRemaining\":", 0), 0u) << sim.Transcript();
  // A start while the game loads is refused, and the log says why.
  auto [refused, refusedAnswer] = Start("soulsadd");
  EXPECT_EQ(refusedAnswer, Prefix(refused) + " \"status\":3,\"message\":\"effect could not be applied\"}");
  const long left = std::strtol(paused.c_str() + paused.find("Remaining\":") + 11, nullptr, 10);
  EXPECT_GT(left, 2500);
  EXPECT_LT(left, 4000);
  EXPECT_EQ(State()["invuln"], "128") << "paused, not undone";
  // Back after the loading screen and the settle time: the same time left.
  EXPECT_EQ(Message(id, 3, 15s), Prefix(id) + " \"status\":7, \"timeRemaining\":" + std::to_string(left) + "}")
      << sim.Transcript();
  EXPECT_EQ(State()["invuln"], "128");
  EXPECT_EQ(Message(id, 4, 10s), Prefix(id) + " \"status\":8}") << sim.Transcript();
  EXPECT_EQ(State()["invuln"], "0");
  const std::string log = game.Log();
  EXPECT_NE(log.find("(invulnerable): paused, state=Loading (" + std::to_string(left) + " ms left)"), std::string::npos)
      << log;
  EXPECT_NE(log.find("(invulnerable): finished"), std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] effect soulsadd: refused (id=" + std::to_string(refused) + " status=3): game Loading\n"),
            std::string::npos)
      << log;
  Quit();
}

TEST_P(EffectsE2E, ConflictsUnknownCodesAndStopAll) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  std::vector<std::uint32_t> running;
  for (const char* code : {"headsize_lg", "invulnerable", "infstamina"}) {
    auto [id, answer] = Start(code, "--duration 60000");
    EXPECT_EQ(answer, Prefix(id) + " \"status\":0, \"timeRemaining\":60000}");
    running.push_back(id);
  }
  const std::string refused = " \"status\":3,\"message\":\"effect could not be applied\"}";
  for (const char* code : {"nostamina", "animemode", "invulnerable"}) {
    auto [id, answer] = Start(code, "--duration 5000");
    EXPECT_EQ(answer, Prefix(id) + refused) << code;
  }
  auto [unknown, unknownAnswer] = Start("moonjump");
  EXPECT_EQ(unknownAnswer, Prefix(unknown) + " \"status\":1,\"message\":\"unknown effect\"}");
  auto [spawn, spawnAnswer] = Start("spawn_x");
  EXPECT_EQ(spawnAnswer, Prefix(spawn) + " \"status\":1,\"message\":\"unknown spawn type\"}");
  auto values = State();
  EXPECT_EQ(values["head"], "8.0");
  EXPECT_EQ(values["pflags"], "16");

  // Stop-all: one status 0 per running effect, then one for itself.
  auto [all, allAnswer] = Start("stopall");
  EXPECT_EQ(allAnswer, Prefix(all) + " \"status\":0}");
  for (std::uint32_t id : running) EXPECT_EQ(Message(id, 2, 1s), Prefix(id) + " \"status\":0}");
  ExpectValues(State(), {{"head", "0.0"}, {"invuln", "0"}, {"pflags", "0"}}, "after stop-all");
  const std::string log = game.Log();
  EXPECT_NE(log.find("[WARN] effect moonjump: unknown code\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[WARN] effect spawn_x: unknown spawn key\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] effect nostamina: refused (id="), std::string::npos) << log;
  EXPECT_NE(log.find(" status=3): clashes with infstamina (id " + std::to_string(running[2]) + ")\n"), std::string::npos)
      << log;
  Quit();
}

TEST_P(EffectsE2E, AStopWhoseUndoFailsLandsOnceThePlayerIsBack) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  auto [id, answer] = Start("invulnerable", "--duration 60000");
  EXPECT_EQ(answer, Prefix(id) + " \"status\":0, \"timeRemaining\":60000}");
  ASSERT_EQ(game.Command("unlink"), "ok");
  EXPECT_EQ(Message(id, 2, 5s).rfind(Prefix(id) + " \"status\":6,", 0), 0u) << sim.Transcript();
  ASSERT_TRUE(sim.Request("stop " + std::to_string(id)));
  EXPECT_EQ(Message(id, 3, 5s), Prefix(id) + " \"status\":0}") << sim.Transcript();
  ASSERT_TRUE(game.WaitForLog("[WARN] stop(invulnerable) failed; will retry once playable\n", 5s)) << game.Log();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(State()["invuln"], "128") << "out of reach: still set";
  ASSERT_EQ(game.Command("relink"), "ok");
  ASSERT_TRUE(game.WaitForLog("[INFO] deferred restore for invulnerable landed\n", 5s)) << game.Log();
  EXPECT_EQ(State()["invuln"], "0");
  EXPECT_EQ(CountOf(game.Log(), "stop(invulnerable) failed"), 1u);
  Quit();
}

TEST_P(EffectsE2E, AStrayStopOfASpeedStepChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  // A stop for a speed-up that never started (its start was refused, or
  // replaced by the stop): answered, and the speed stays the player's own.
  ASSERT_TRUE(sim.Request("stop 500 --code playerspeedinc"));
  EXPECT_EQ(Message(500), Prefix(500) + " \"status\":0}") << sim.Transcript();
  EXPECT_EQ(State()["speed"], "1.0");
  auto [id, answer] = Start("animemode", "--duration 600");
  EXPECT_EQ(answer, Prefix(id) + " \"status\":0, \"timeRemaining\":600}") << game.Log();
  EXPECT_EQ(State()["speed"], "4.0");
  EXPECT_EQ(Message(id, 2, 5s), Prefix(id) + " \"status\":8}") << sim.Transcript();
  EXPECT_EQ(State()["speed"], "1.0");
  Quit();
}

TEST_P(EffectsE2E, ARefusedStartUnderARunningEffectsIdLeavesItRunning) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  auto [id, answer] = Start("invulnerable", "--duration 1500 --id 40");
  ASSERT_EQ(id, 40u);
  EXPECT_EQ(answer, Prefix(40) + " \"status\":0, \"timeRemaining\":1500}");
  ASSERT_EQ(game.Command("set str 1"), "ok");
  ASSERT_TRUE(sim.Request("start clumsy --duration 5000 --id 40"));
  EXPECT_EQ(Message(40, 2), Prefix(40) + " \"status\":3,\"message\":\"effect could not be applied\"}")
      << sim.Transcript();
  EXPECT_EQ(State()["invuln"], "128") << "still on";
  EXPECT_EQ(Message(40, 3, 5s), Prefix(40) + " \"status\":8}") << sim.Transcript();
  EXPECT_EQ(State()["invuln"], "0");
  Quit();
}

// A stop for an id that is not running (it replaced its own queued start, or
// its start was refused or expired) ends nothing another request runs.
TEST_P(EffectsE2E, AStopWhoseIdIsNotRunningLeavesOtherRequestsEffectsAlone) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  auto [ohko, ohkoAnswer] = Start("ohko", "--duration 2500 --id 902");
  EXPECT_EQ(ohkoAnswer, Prefix(902) + " \"status\":0, \"timeRemaining\":2500}");
  auto [invuln, invulnAnswer] = Start("invulnerable", "--duration 2500 --id 904");
  EXPECT_EQ(invulnAnswer, Prefix(904) + " \"status\":0, \"timeRemaining\":2500}");
  ASSERT_TRUE(sim.Request("stop 903 --code ohko"));
  ASSERT_TRUE(sim.Request("stop 905 --code invulnerable"));
  EXPECT_EQ(Message(903), Prefix(903) + " \"status\":0}");
  EXPECT_EQ(Message(905), Prefix(905) + " \"status\":0}");
  std::this_thread::sleep_for(300ms);
  ExpectValues(State(), {{"basemaxhp", "1"}, {"invuln", "128"}}, "after the stray stops");
  // Each ends by its own time, and gives back the player's own values.
  EXPECT_EQ(Message(902, 2, 5s), Prefix(902) + " \"status\":8}") << sim.Transcript();
  EXPECT_EQ(Message(904, 2, 5s), Prefix(904) + " \"status\":8}") << sim.Transcript();
  ExpectValues(State(), {{"basemaxhp", "500"}, {"invuln", "0"}}, "after their ends");
  Quit();
}

// A duration that is not whole milliseconds from 0 to 2147483647 would read as
// none: a timed effect for good. It is refused, and nothing is applied.
TEST_P(EffectsE2E, AMalformedDurationIsRefusedAndNothingIsApplied) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  const std::pair<const char*, const char*> durations[] = {
      {"-100", "-100"}, {"5000.5", "5000.5"}, {"1e4", "1e4"}, {"2147483648", "2147483648"},
      // Text after the number (the sim's console splits its line at blanks, so
      // not a blank here; the parser's own test has "5000 ").
      {R"("5000ms")", "5000ms"}};
  std::uint32_t id = 931;
  for (const auto& [json, shown] : durations) {
    SCOPED_TRACE(json);
    sim.Send(std::string(R"(raw {"id":)") + std::to_string(id) + R"(,"type":1,"code":"invulnerable","duration":)" +
             json + "}");
    EXPECT_EQ(Message(id), Prefix(id) + " \"status\":1,\"message\":\"invalid duration \\\"" + shown + "\\\"\"}")
        << sim.Transcript();
    EXPECT_EQ(State()["invuln"], "0");
    ++id;
  }
  Quit();
}

// The bridge unloaded while the game runs on: every running effect is undone
// first, and the app hears of each end while the link is still up.
TEST_P(EffectsE2E, AnUnloadEndsEveryRunningEffectAndTellsTheApp) {
  ASSERT_NO_FATAL_FAILURE(StartReady());
  std::vector<std::uint32_t> ids;
  for (const char* code : {"playerspeedinc", "headsize_lg", "noattack"}) ids.push_back(Start(code, "--duration 60000").first);
  ExpectValues(State(), {{"speed", "1.3"}, {"head", "8.0"}, {"noattack", "64"}}, "running");
  ASSERT_EQ(game.Command("bridge unload"), "ok");
  for (std::uint32_t id : ids) EXPECT_EQ(Message(id, 2, 5s), Prefix(id) + " \"status\":0}") << sim.Transcript();
  ExpectValues(State(), {{"speed", "1.0"}, {"head", "0.0"}, {"noattack", "0"}}, "after the unload");
  EXPECT_NE(game.Log().find("[INFO] unload: 3 timed effects ended, 0 undos still wait\n"), std::string::npos)
      << game.Log();
  // Loaded again, it finds nothing left to undo.
  ASSERT_EQ(game.Command("bridge load"), "ok");
  ASSERT_TRUE(sim.WaitConnected(40s, 2)) << sim.Transcript();
  std::this_thread::sleep_for(500ms);
  ExpectValues(State(), {{"speed", "1.0"}, {"head", "0.0"}, {"noattack", "0"}}, "after the load");
  Quit();
}

// A randomized soak of about a minute: a few hundred requests of every kind
// mixed with loading screens, deaths, hidden windows, F9 and dropped links.
// Labelled slow.
class SlowEffectsSoakE2E : public EffectsE2E {};

TEST_P(SlowEffectsSoakE2E, NoAnswerTwiceNoneLostWhileLinkedAndEveryTimedValueBack) {
  using Clock = std::chrono::steady_clock;
  ASSERT_NO_FATAL_FAILURE(StartReady());
  const auto simStarted = Clock::now() - std::chrono::milliseconds(static_cast<long>(
                                             1000 * StormbellSimRun::TimeOf(sim.Lines().back())));
  auto simNow = [&] { return std::chrono::duration<double>(Clock::now() - simStarted).count(); };
  // Every value a timed effect writes and undoes.
  const std::vector<std::string> tracked = {"basemaxhp", "speed", "head", "body0", "body1", "body2", "body3", "body4",
                                            "body5", "slot0", "slot1", "slot2", "slot3", "slot4", "slot5", "str",
                                            "dex", "playthrough", "pflags", "noattack", "inventory", "invuln", "invis"};
  const Values initial = State();

  // A new seed every run; MORVANE_SOAK_SEED repeats one.
  const char* seedText = std::getenv("MORVANE_SOAK_SEED");
  const unsigned seed = seedText != nullptr ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10))
                                            : std::random_device{}();
  std::mt19937 rng(seed);
  auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; };
  auto between = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const std::vector<std::string> timed = {"ohko", "nostamina", "nomp", "playerspeedinc", "playerspeeddec", "freeze",
                                          "animemode", "soulsleak", "soulmagnet", "curse", "blessing",
                                          "playthrunuminc", "playthrunumdec", "headsize_lg", "bodysize_lg", "noattack",
                                          "clumsy", "infstamina", "infmp", "infinventory", "invulnerable", "invisible"};
  const std::vector<std::string> oneShots = {
      "hp1",    "hphalf",     "hpfull",      "damage20",      "heal20",      "kill",        "drainstamina",
      "restorestamina", "drainmp", "restoremp", "soulsadd", "soulssub",   "gender",      "credits",
      "killenemy", "killenemies", "damageenemy", "damageenemies", "healenemy", "healenemies", "spawn_random",
      "moonjump", "spawn_x", "sbprobe", "HP1"};
  const std::vector<std::string> viewers = {"ann", "bob", "Cleo Ray", "dax", ""};

  // The sim's view of running timed effects, from its output.
  std::set<std::uint32_t> running;
  std::size_t seenLines = 0;
  auto follow = [&] {
    const auto& lines = sim.Lines();
    for (; seenLines < lines.size(); ++seenLines) {
      const std::string text = StormbellSimRun::Text(lines[seenLines]);
      auto idOf = [&] { return static_cast<std::uint32_t>(std::strtoul(text.c_str() + text.find("id=") + 3, nullptr, 10)); };
      if (text.rfind("answer id=", 0) == 0 && text.find(" status=0 timeRemaining=") != std::string::npos) {
        running.insert(idOf());
      } else if ((text.rfind("report id=", 0) == 0 &&
                  (text.find(" status=8") != std::string::npos || text.find(" status=0") != std::string::npos)) ||
                 (text.rfind("answer id=", 0) == 0 && text.find("(stop") != std::string::npos)) {
        running.erase(idOf());
      }
    }
  };

  struct Window {
    double from, to;
  };
  std::vector<Window> hidden;
  // When the hidden window shows again and the player comes back; max: not pending.
  constexpr Clock::time_point kNone = Clock::time_point::max();
  Clock::time_point showAt = kNone, relinkAt = kNone, reviveAt = kNone;
  auto later = [&](int lo, int hi) { return Clock::now() + std::chrono::milliseconds(between(lo, hi)); };
  std::uint32_t lastStopAll = 0;
  int requests = 0, stops = 0, loads = 0, deaths = 0, hides = 0, drops = 0, unlinks = 0;
  const auto began = Clock::now();
  while (Clock::now() - began < 40s && requests < 400) {
    follow();
    const auto now = Clock::now();
    if (now >= showAt) {
      ASSERT_EQ(game.Command("window show"), "ok");
      hidden.back().to = simNow();
      showAt = kNone;
    }
    if (now >= relinkAt) {
      ASSERT_EQ(game.Command("relink"), "ok");
      relinkAt = kNone;
    }
    if (now >= reviveAt) {
      ASSERT_EQ(game.Command("revive"), "ok");
      reviveAt = kNone;
    }
    // Mostly requests; now and then something happens to the game or the link.
    const double roll = std::uniform_real_distribution<double>(0, 1)(rng);
    std::vector<std::uint32_t> stoppable;  // running, and no stop-all has reached them
    for (std::uint32_t id : running) {
      if (id > lastStopAll) stoppable.push_back(id);
    }
    if (roll < 0.70 || (roll < 0.90 && stoppable.empty())) {
      std::string line;
      if (chance(0.5)) {
        line = "start " + timed[between(0, static_cast<int>(timed.size()) - 1)] + " --duration " +
               std::to_string(between(300, 4000));
      } else if (chance(0.03)) {
        line = "start stopall";
      } else {
        line = "start " + oneShots[between(0, static_cast<int>(oneShots.size()) - 1)] + " --quantity " +
               std::to_string(between(0, 3));
      }
      const std::string viewer = viewers[between(0, static_cast<int>(viewers.size()) - 1)];
      if (!viewer.empty()) line += " --viewer \"" + viewer + "\"";
      auto id = sim.Request(line);
      ASSERT_TRUE(id) << line;
      if (line.rfind("start stopall", 0) == 0) lastStopAll = *id;
      // "kill" and "hphalf" (under One Hit KO) may leave the player dead.
      if ((line.rfind("start kill ", 0) == 0 || line.rfind("start hphalf ", 0) == 0) && reviveAt == kNone) {
        reviveAt = later(500, 2000);
      }
      ++requests;
    } else if (roll < 0.90) {
      const std::uint32_t id = stoppable[between(0, static_cast<int>(stoppable.size()) - 1)];
      running.erase(id);
      ASSERT_TRUE(sim.Request("stop " + std::to_string(id)));
      ++requests;
      ++stops;
    } else if (roll < 0.91) {
      ASSERT_EQ(game.Command("load " + std::to_string(between(200, 1500))), "ok");
      ++loads;
    } else if (roll < 0.917 && reviveAt == kNone) {
      ASSERT_EQ(game.Command("die"), "ok");
      reviveAt = later(300, 2000);
      ++deaths;
    } else if (roll < 0.924 && showAt == kNone) {
      ASSERT_EQ(game.Command("window hide"), "ok");
      hidden.push_back({simNow(), 1e9});
      showAt = later(200, 1500);
      ++hides;
    } else if (roll < 0.931 && relinkAt == kNone) {
      ASSERT_EQ(game.Command("unlink"), "ok");
      relinkAt = later(200, 1500);
      ++unlinks;
    } else if (roll < 0.943) {
      if (chance(0.5)) {
        // Taken by the worker's next cycle (after the window shows, when hidden).
        ASSERT_EQ(game.Command("key F9"), "ok");
      } else {
        const std::size_t down = sim.Count("] bridge disconnected");
        if (sim.Count("] bridge connected") <= down) continue;  // down already
        sim.Send("close");
        ASSERT_TRUE(sim.WaitFor("] bridge disconnected", 5s, down + 1)) << sim.Transcript();
      }
      ++drops;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(between(20, 120)));
  }

  // Quiet end: the game back and alive, every effect stopped, the pending undos landed.
  if (showAt != kNone) {
    ASSERT_EQ(game.Command("window show"), "ok");
    hidden.back().to = simNow();
  }
  ASSERT_EQ(game.Command("relink"), "ok");
  ASSERT_TRUE(sim.WaitConnected(10s, sim.Count("] bridge disconnected") + 1)) << sim.Transcript();
  // A "kill" sent in the last cycle of the run, or held while the window was
  // hidden, may land after a revive: revive again until the player stays up.
  bool ready = false;
  for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
    ASSERT_EQ(game.Command("revive"), "ok");
    ready = WaitReady(10s);
  }
  ASSERT_TRUE(ready) << "seed " << seed << "\n" << sim.Transcript() << game.Log();
  auto [all, allAnswer] = Start("stopall");
  EXPECT_EQ(allAnswer, Prefix(all) + " \"status\":0}");
  std::this_thread::sleep_for(1500ms);
  const Values final = State();
  bool allBack = true;
  for (const std::string& key : tracked) {
    EXPECT_EQ(final.at(key), initial.at(key)) << key << " (seed " << seed << ")";
    allBack = allBack && final.at(key) == initial.at(key);
  }
  if (!allBack) {
    // What the effect engine did, for the record.
    std::istringstream log(game.Log());
    std::string story;
    for (std::string line; std::getline(log, line);) {
      if (line.find("effect ") != std::string::npos || line.find("timed ") != std::string::npos ||
          line.find("stop(") != std::string::npos || line.find("deferred restore") != std::string::npos) {
        story += line + "\n";
      }
    }
    ADD_FAILURE() << "the effects of this run:\n" << story;
  }

  // Answers: none twice; none missing unless the link dropped while it was due.
  ASSERT_TRUE(sim.Quit(20s).has_value());
  std::vector<double> disconnects;
  std::map<std::uint32_t, double> sentAt;
  std::string unanswered, summary;
  std::vector<std::pair<double, std::uint32_t>> unexpected;
  for (const std::string& line : sim.Lines()) {
    const std::string text = StormbellSimRun::Text(line);
    const double t = StormbellSimRun::TimeOf(line);
    if (text.rfind("bridge disconnected", 0) == 0) disconnects.push_back(t);
    if (text.rfind("sent {\"id\":", 0) == 0) sentAt[std::strtoul(text.c_str() + 11, nullptr, 10)] = t;
    if (text.rfind("unanswered ids: [", 0) == 0) unanswered = text.substr(17);
    if (text.rfind("summary:", 0) == 0) summary = text;
    if (text.rfind("unexpected", 0) == 0 && text.find("id=") != std::string::npos) {
      unexpected.push_back({t, static_cast<std::uint32_t>(std::strtoul(text.c_str() + text.find("id=") + 3, nullptr, 10))});
    }
  }
  EXPECT_NE(summary.find(" answered-twice=0 "), std::string::npos) << summary << "\n" << sim.Transcript();
  EXPECT_NE(summary.find(" framing-errors=0"), std::string::npos) << summary;
  auto droppedBetween = [&](double from, double to) {
    for (double d : disconnects) {
      if (d >= from && d <= to) return true;
    }
    return false;
  };
  // An answer falls due within a cycle or two, or when a hidden window shows again.
  auto dueBy = [&](double sent) {
    double due = sent + 1.5;
    for (const Window& w : hidden) {
      if (w.from <= sent + 1.5 && w.to >= sent) due = std::max(due, std::min(w.to, sent + 15.5) + 1.5);
    }
    return due;
  };
  std::istringstream ids(unanswered);
  for (std::string id; std::getline(ids, id, ',');) {
    const std::uint32_t n = static_cast<std::uint32_t>(std::strtoul(id.c_str(), nullptr, 10));
    ASSERT_EQ(sentAt.count(n), 1u) << id;
    EXPECT_TRUE(droppedBetween(sentAt[n] - 0.05, dueBy(sentAt[n])))
        << "request " << n << " sent at " << sentAt[n] << " s got no answer while linked (seed " << seed << ")\n"
        << sim.Transcript();
  }
  for (const auto& [t, id] : unexpected) {
    EXPECT_TRUE(sentAt.count(id) != 0 && droppedBetween(sentAt[id] - 0.05, t))
        << "unexpected message for " << id << " at " << t << " s (seed " << seed << ")";
  }
  EXPECT_EQ(game.Quit(), 0);
  const std::string log = game.Log();
  EXPECT_EQ(log.find("worker iteration threw"), std::string::npos) << log;
  std::printf("soak (seed %u): %d requests (%zu applied, %d stops), %d loading screens, %d deaths, %d hidden windows, "
              "%d unlinks, %d dropped links; %s\n",
              seed, requests, sim.Count(" status=0 "), stops, loads, deaths, hides, unlinks, drops, summary.c_str());
}

auto SessionNames = [](const auto& p) { return testing_support::SessionName(p.param); };
INSTANTIATE_TEST_SUITE_P(, EffectsE2E, ::testing::ValuesIn(testing_support::AvailableSessions()), SessionNames);
INSTANTIATE_TEST_SUITE_P(, SlowEffectsSoakE2E, ::testing::ValuesIn(testing_support::LinuxSimSessions()), SessionNames);

}  // namespace
