// The effect actions, the enemy registry and spawning on every build this test
// program knows: morvane-actions-check plays the stand-in game in a process of
// its own (the windows build under Wine) and drives every catalogue code
// through ApplyEffect and StopEffect; and the running testbed's console keeps
// the characters, the map and CreateNpc's fault as documented.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::TestbedRun;

class ActionsE2E : public ::testing::TestWithParam<Build> {};

TEST_P(ActionsE2E, EveryCodeTheRegistryAndSpawningInAProcessThatPlaysTheGame) {
  testing_support::TempDir dir;
  std::vector<std::string> argv;
  std::vector<std::string> env;
  if (GetParam() == Build::Linux) {
    argv = {testing_support::BinDir(Build::Linux) + "/morvane-actions-check"};
  } else {
    // The bridge logs beside the program: a copy of it in the test's folder.
    std::filesystem::copy_file(std::filesystem::path(testing_support::BinDir(Build::Windows)) / "morvane-actions-check.exe",
                               dir.path() / "morvane-actions-check.exe");
    const char* wine = std::getenv("MORVANE_WINE");
    argv = {wine != nullptr ? wine : "/usr/lib/wine/wine64", (dir.path() / "morvane-actions-check.exe").string()};
    env = {"WINEDEBUG=-all"};
  }
  // Its last line ends the reading: a Wine server it started may keep its
  // output open, and standard error goes to a file for the same reason.
  testing_support::ChildProcess check;
  ASSERT_TRUE(check.Start(argv, dir.str(), env, (dir.path() / "stderr.txt").string()));
  std::string output;
  while (auto line = check.ReadLine(120s)) {
    output += *line + "\n";
    if (*line == "all checks passed" || *line == "some checks failed") break;
  }
  EXPECT_EQ(check.Wait(60s), 0) << output;
  EXPECT_EQ(CountOf(output, "FAIL"), 0u) << output;
  for (const char* line : {"ok every catalogue code is checked\n",
                           "ok killenemies kills the enemies at 5 and 19.9 m, not the one at 25 m\n",
                           "ok a fault inside CreateNpc is caught and not applied\n",
                           "ok after the fault the bridge and the game go on (a failed spawn does not delay the next)\n",
                           "all checks passed\n"}) {
    EXPECT_NE(output.find(line), std::string::npos) << line << output;
  }
  const std::string log = testing_support::ReadFile(dir.path() / "morvane_sb_tcp.log");
  EXPECT_NE(log.find("[INFO] enemies: mode=0 all=1 candidates=2 applied=2\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] spawn: created "), std::string::npos) << log;
  EXPECT_NE(log.find("[ERROR] spawn: CreateNpc call faulted (block="), std::string::npos) << log;
}

TEST_P(ActionsE2E, TheConsoleKeepsCharactersTheMapAndCreateNpcsFault) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.Command("enemy list"), "ok 0:1:500/500:0.0");
  EXPECT_EQ(run.Command("enemy add 6 5 100 100"), "ok 1");
  EXPECT_EQ(run.Command("enemy add 27 19.9 80 400"), "ok 2");
  EXPECT_EQ(run.Command("enemy add 6 25 1 1"), "ok 3");
  EXPECT_EQ(run.Command("enemy list"), "ok 0:1:500/500:0.0 1:6:100/100:5.0 2:27:80/400:19.9 3:6:1/1:25.0");
  EXPECT_EQ(run.Command("enemy nopos"), "ok");
  EXPECT_EQ(run.Command("enemy list"), "ok 0:1:500/500:0.0 1:6:100/100:? 2:27:80/400:? 3:6:1/1:?");
  EXPECT_EQ(run.Command("enemy add 6 5"), "error: usage: enemy add TEAM DIST HP MAXHP (team 0 to 255, distance in "
                                          "metres, whole HP)");
  EXPECT_EQ(run.Command("enemy fly"), "error: usage: enemy add TEAM DIST HP MAXHP | enemy list | enemy nopos");

  EXPECT_NE(run.Command("state").find(" map=167772160 "), std::string::npos) << "starts on map 0A000000";
  EXPECT_EQ(run.Command("map 0x1400000A"), "ok");
  EXPECT_NE(run.Command("state").find(" map=335544330 "), std::string::npos);
  EXPECT_EQ(run.Command("map 0"), "ok");
  EXPECT_NE(run.Command("state").find(" map=0 "), std::string::npos);
  EXPECT_EQ(run.Command("map 123456789"), "error: usage: map ID (hexadecimal map identifier; 0 for none)");

  EXPECT_EQ(run.Command("npcfault on"), "ok");
  EXPECT_EQ(run.Command("npcfault off"), "ok");
  EXPECT_EQ(run.Command("npcfault maybe"), "error: usage: npcfault off|fault|debugprint|handled|throw");
  EXPECT_EQ(run.Command("spawns"), "ok 0");
  EXPECT_EQ(run.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, ActionsE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
