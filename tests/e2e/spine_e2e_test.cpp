// The bridge's spine in the running stand-in game: log, settings, window
// suspension and shut-down, on every build this test program knows.
#include <gtest/gtest.h>

#include <regex>

#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::TestbedRun;

class SpineE2E : public ::testing::TestWithParam<Build> {};

TEST_P(SpineE2E, LogLinesFromStartToShutdownAndRotation) {
  TestbedRun run(GetParam());
  run.UseDefaultPort();
  ASSERT_TRUE(run.Start({"--seconds", "3"}));
  ASSERT_TRUE(run.WaitExit(40s).has_value());
  std::string first = run.Log();
  // The worker starts before the ready line is written, and the game link's
  // lines of its first cycle may come before it.
  std::regex start(
      R"(^\[[^\]]+\] \[INFO\] morvane-sb-tcp version 1\.0\.0
\[[^\]]+\] \[INFO\] hooks: save folder redirected to 'MorvaneStormbell' \(\d+ file functions\)
\[[^\]]+\] \[INFO\] Morvane Stormbell bridge starting \(version 1\.0\.0\)
([^\n]*\n)*?\[[^\]]+\] \[INFO\] Morvane Stormbell bridge ready on port 33944
[^]*)");
  EXPECT_TRUE(std::regex_match(first, start)) << first;
  EXPECT_NE(first.find("[INFO] Morvane Stormbell bridge shutting down\n"), std::string::npos) << first;
  if (GetParam() == Build::Linux) {
    // On Windows the process exit has already ended the worker before the detach runs.
    EXPECT_NE(first.find("[INFO] Worker thread exiting\n"), std::string::npos) << first;
  }

  TestbedRun second(GetParam());
  // Same folder: run again in the first run's folder through a copy of its log.
  testing_support::WriteFile(second.dir().path() / "morvane_sb_tcp.log", first);
  ASSERT_TRUE(second.Start());
  ASSERT_TRUE(second.WaitForLog("bridge ready", 30s));
  EXPECT_EQ(second.Quit(), 0);
  EXPECT_EQ(testing_support::ReadFile(second.dir().path() / "morvane_sb_tcp.log.prev"), first);
}

TEST_P(SpineE2E, WindowGoneSuspendsAndBackResumesOnce) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_EQ(run.Command("help").substr(0, 2), "ok");
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  std::this_thread::sleep_for(500ms);  // let the worker see the window
  const std::string gone = "game window gone; suspending all game access (quit or mode change)";
  const std::string back = "game window back; resuming";

  EXPECT_EQ(run.Command("window hide"), "ok");
  EXPECT_TRUE(run.WaitForLog(gone, 10s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(run.Command("window show"), "ok");
  EXPECT_TRUE(run.WaitForLog(back, 10s));

  // Too small counts as gone; minimised counts as present whatever its size.
  EXPECT_EQ(run.Command("window resize 319 240"), "ok");
  EXPECT_TRUE(run.WaitForLog(gone, 10s, 2));
  EXPECT_EQ(run.Command("window minimize"), "ok");
  EXPECT_TRUE(run.WaitForLog(back, 10s, 2));
  // Restored at 319 wide it is gone again; 320 by 240 is enough.
  EXPECT_EQ(run.Command("window show"), "ok");
  EXPECT_TRUE(run.WaitForLog(gone, 10s, 3));
  EXPECT_EQ(run.Command("window resize 320 240"), "ok");
  EXPECT_TRUE(run.WaitForLog(back, 10s, 3));
  std::this_thread::sleep_for(500ms);

  std::string log = run.Log();
  EXPECT_EQ(CountOf(log, gone), 3u) << log;
  EXPECT_EQ(CountOf(log, back), 3u) << log;
  EXPECT_EQ(run.Quit(), 0);
  EXPECT_TRUE(run.WaitForLog("bridge shutting down", 5s));
}

TEST_P(SpineE2E, IniBesideTheGameIsRead) {
  TestbedRun run(GetParam());
  // The settings are only visible through later subsystems; an unreadable or
  // odd file must not stop the bridge from starting.
  run.AddFile("Stormbell.ini", "[Stormbell]\r\nLogConnectionEvents=false\r\nPackName=My Pack #2\r\nOverlay=maybe\r\n");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  EXPECT_EQ(run.Quit(), 0);
}

// An editor's byte-order mark before the first key hides nothing.
TEST_P(SpineE2E, IniWithAByteOrderMarkIsRead) {
  TestbedRun run(GetParam());
  run.AddFile("Stormbell.ini", "\xEF\xBB\xBFPackName=BomPack\r\n");
  ASSERT_TRUE(run.Start());
  EXPECT_TRUE(run.WaitForLog("TCP connect failed (is Stormbell running with BomPack pack loaded?)", 30s))
      << run.Log();
  EXPECT_EQ(run.Quit(), 0);
}

TEST_P(SpineE2E, ConsoleRepliesOneLinePerCommand) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  EXPECT_EQ(run.Command("window sideways"), "error: usage: window hide|show|minimize|resize W H|move X Y|info");
  EXPECT_EQ(run.Command("window resize 10 x"), "error: resize needs a width and a height in pixels");
  EXPECT_EQ(run.Command("fly"), "error: unknown command 'fly' (try help)");
  EXPECT_EQ(run.Command("help").rfind("ok commands:", 0), 0u);
  EXPECT_EQ(run.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, SpineE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
