// The game link in the running stand-in game, on every build this test program
// knows: the anchors found in the game's own image, the offline guard, the
// game's console, and the guarded copy in a process of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"
#include "testbed/reply_fields.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::TestbedRun;

// Each test starts a game of its own and sees it from outside: the values through its console, the
// bridge's work through its log. Nothing is shared between tests, so they can run in any order.
class GameLinkE2E : public ::testing::TestWithParam<Build> {
 protected:
  // Each call asks the game anew, so the fields are a snapshot of that moment. A reply without "ok
  // " fails the test but is still parsed.
  testbed::Fields State(TestbedRun& run) {
    std::string reply = run.Command("state");
    EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
    return testbed::ParseReplyFields(reply);
  }
  // Waits until the state line shows key=value.
  bool WaitForValue(TestbedRun& run, const std::string& key, const std::string& value,
                    std::chrono::milliseconds timeout) {
    // The deadline is looked at before each question, so a timeout of zero returns false without
    // asking, and the last question may end a little after it.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (State(run)[key] == value) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
};

TEST_P(GameLinkE2E, AnchorsAreTheGamesStaticPointersFoundOnceItsCodeIsUnpacked) {
  TestbedRun run(GetParam());
  // The 800 ms keep the code packed long enough for the bridge to look and log zeros first, which
  // the count further down needs.
  ASSERT_TRUE(run.Start({"--boot-ms", "800"}));
  auto anchors = testbed::ParseReplyFields(run.Command("anchors"));
  ASSERT_EQ(anchors.size(), 3u);
  ASSERT_TRUE(run.WaitForLog("Morvane game link initialized", 30s)) << run.Log();
  // Time for a repeated line to reach the log, as the counts below want exactly one.
  std::this_thread::sleep_for(500ms);
  const std::string log = run.Log();
  // Built from the addresses the game itself gives, so the bridge's search is held against an
  // independent answer.
  const std::string found = "[INFO] game::init: basea=" + anchors["basea"] + " baseb=" + anchors["baseb"] +
                            " gamestate=" + anchors["gamestate"] + "\n";
  EXPECT_EQ(CountOf(log, found), 1u) << log;
  EXPECT_GE(CountOf(log, "[INFO] game::init: basea=0 baseb=0 gamestate=0\n"), 1u) << "while the code was packed";
  // Every attempt but one logged zeros: with three failed attempts the counts are 4 and 3 + 1. The
  // blank after "basea=0" keeps an address that merely begins with 0 from counting as a failure.
  EXPECT_EQ(CountOf(log, "game::init:"), CountOf(log, "game::init: basea=0 ") + 1) << log;
  EXPECT_EQ(CountOf(log, "[INFO] Morvane game link initialized\n"), 1u);
  EXPECT_LT(log.find(found), log.find("Morvane game link initialized"));
  EXPECT_EQ(run.Quit(), 0);
}

TEST_P(GameLinkE2E, OnlineByteClearedWithinACycleAndLoggedOnce) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start({"--boot-ms", "0"}));
  ASSERT_TRUE(run.WaitForLog("Morvane game link initialized", 30s));
  // Taken before the command, so the time measured includes the console's round trips and the
  // polling.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_EQ(run.Command("online 3"), "ok");
  EXPECT_TRUE(WaitForValue(run, "online", "0", 5s));
  // One worker cycle is 100 ms of sleep plus the cycle's work; allow for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
  ASSERT_TRUE(run.WaitForLog("offline: online-mode byte was 3; cleared", 5s));
  // Room for about three more worker cycles, in which a second message would show.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(CountOf(run.Log(), "[INFO] offline: online-mode byte was 3; cleared\n"), 1u) << run.Log();
  EXPECT_EQ(run.Quit(), 0);
}

TEST_P(GameLinkE2E, TheGameLivesByItselfAndObeysItsConsole) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  // Every key, in order, with the starting values.
  std::string first = run.Command("state");
  // A match at position 0 fixes the order of the keys and their values up to slot0, whose own
  // value is left open.
  EXPECT_EQ(first.rfind("ok hp=500 maxhp=500 basemaxhp=500 fp=100 maxfp=100 stamina=120 maxstamina=120 souls=1000 "
                        "playthrough=0 str=20 dex=15 speed=1.0 head=0.0 body0=0.0 body1=0.0 body2=0.0 body3=0.0 "
                        "body4=0.0 body5=0.0 slot0=",
                        0),
            0u)
      << first;
  // For these only the presence counts. The blank before and the "=" after make the whole key
  // match, not a part of a longer one.
  for (const char* key : {"slot5", "gender", "credits", "invis", "pflags", "noattack", "inventory", "invuln", "online",
                          "map", "player"}) {
    EXPECT_NE(first.find(std::string(" ") + key + "="), std::string::npos) << key;
  }
  // The player appears about 1 s after the start.
  EXPECT_TRUE(WaitForValue(run, "player", "1", 10s));

  // Stamina and FP come back by themselves, up to their maximum.
  ASSERT_EQ(run.Command("set stamina 0"), "ok");
  ASSERT_EQ(run.Command("set fp 90"), "ok");
  EXPECT_TRUE(WaitForValue(run, "stamina", "120", 10s));
  EXPECT_TRUE(WaitForValue(run, "fp", "100", 10s));
  // Reaching 120 once does not show that it stops there; a further rise would show after this
  // pause.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(State(run)["stamina"], "120");

  // Nothing else moves by itself.
  ASSERT_EQ(run.Command("set souls 12345"), "ok");
  // 1.25 is exact in binary floating point, so it can come back as the same text.
  ASSERT_EQ(run.Command("set speed 1.25"), "ok");
  ASSERT_EQ(run.Command("set map 0x0A0B0C0D"), "ok");
  std::this_thread::sleep_for(300ms);
  auto values = State(run);
  EXPECT_EQ(values["souls"], "12345");
  EXPECT_EQ(values["speed"], "1.25");
  // 0x0A0B0C0D in decimal: 10 * 16777216 + 11 * 65536 + 12 * 256 + 13 = 168496141.
  EXPECT_EQ(values["map"], "168496141");

  EXPECT_EQ(run.Command("die"), "ok");
  EXPECT_EQ(State(run)["hp"], "0");
  EXPECT_EQ(run.Command("revive"), "ok");
  EXPECT_EQ(State(run)["hp"], "500");

  EXPECT_EQ(run.Command("unlink"), "ok");
  EXPECT_EQ(State(run)["player"], "0");
  // Unlike after a loading screen, the player must not come back with time alone.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(State(run)["player"], "0") << "until relink";
  EXPECT_EQ(run.Command("relink"), "ok");
  EXPECT_EQ(State(run)["player"], "1");

  // A loading screen: the player gone, then back alive.
  EXPECT_EQ(run.Command("die"), "ok");
  // The 600 ms must outlast the next question, which has to find the player still gone.
  EXPECT_EQ(run.Command("load 600"), "ok");
  EXPECT_EQ(State(run)["player"], "0");
  EXPECT_TRUE(WaitForValue(run, "player", "1", 10s));
  EXPECT_EQ(State(run)["hp"], "500");

  EXPECT_EQ(run.Command("set player 0"), "ok");
  EXPECT_EQ(State(run)["player"], "0");
  EXPECT_EQ(run.Command("set player 1"), "ok");
  EXPECT_EQ(State(run)["player"], "1");

  EXPECT_EQ(run.Command("set bogus 1"), "error: unknown key 'bogus'");
  EXPECT_EQ(run.Command("set hp many"), "error: hp needs a whole number (32-bit signed)");
  // 256 is the first value that no longer fits a byte.
  EXPECT_EQ(run.Command("set gender 256"), "error: gender needs a whole number from 0 to 255");
  EXPECT_EQ(run.Command("set head big"), "error: head needs a number");
  EXPECT_EQ(run.Command("set hp"), "error: usage: set KEY VALUE");
  EXPECT_EQ(run.Command("load soon"), "error: usage: load MS (milliseconds of loading screen, 0 to 3600000)");
  EXPECT_EQ(run.Command("online 300"), "error: usage: online N (0 to 255)");
  EXPECT_EQ(run.Command("die now"), "error: usage: die");
  EXPECT_EQ(run.Quit(), 0);
}

TEST_P(GameLinkE2E, GuardedCopyAndCallChecksPassInAProcessOfItsOwn) {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  if (GetParam() == Build::Linux) {
    argv = {testing_support::BinDir(Build::Linux) + "/morvane-memory-check"};
  } else {
    const char* wine = std::getenv("MORVANE_WINE");
    argv = {wine != nullptr ? wine : "/usr/lib/wine/wine64",
            testing_support::BinDir(Build::Windows) + "/morvane-memory-check.exe"};
    env = {"WINEDEBUG=-all"};
  }
  // Its last line ends the reading: a Wine server it started may keep its
  // output open, and standard error goes to a file for the same reason.
  testing_support::TempDir dir;
  // Declared after the folder and so destroyed before it: the folder with the error file outlives
  // the child object.
  testing_support::ChildProcess check;
  ASSERT_TRUE(check.Start(argv, {}, env, (dir.path() / "stderr.txt").string()));
  std::string output;
  // The 60 s hold for each line, not for the whole run. If no line comes, the loop ends and the
  // checks below judge what was read.
  while (auto line = check.ReadLine(60s)) {
    output += *line + "\n";
    if (*line == "all checks passed" || *line == "some checks failed") break;
  }
  EXPECT_EQ(check.Wait(60s), 0) << output;
  // The search minds case, so "some checks failed" and "first read fails" do not count here.
  EXPECT_EQ(CountOf(output, "FAIL"), 0u) << output;
  EXPECT_NE(output.find("ok guard page: first read fails"), std::string::npos) << output;
  EXPECT_NE(output.find("ok guarded call: the caller's registers survive a fault"), std::string::npos) << output;
  EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
}

// With the empty prefix a test's name ends in the build's name alone, which gtest needs to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(, GameLinkE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
