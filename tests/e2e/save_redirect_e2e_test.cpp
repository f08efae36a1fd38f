// The game's saves land under the redirected folder, on both builds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/stormbell_sim_run.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::StormbellSimRun;
using testing_support::TestbedRun;

class SaveRedirectE2E : public ::testing::TestWithParam<Build> {};

TEST_P(SaveRedirectE2E, SavesGoToTheRedirectedFolder) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));

  std::string first = run.Command("save");
  ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
  EXPECT_NE(first.find("\\save\\Morvane\\1234\\slot0.dat"), std::string::npos) << first;
  std::string again = run.Command("save");
  EXPECT_EQ(again, first) << "the game asks for the same path every time";

  std::string saves = run.Command("saves");
  std::string redirected = first.substr(3);
  redirected.replace(redirected.find("\\Morvane\\"), 9, "\\MorvaneStormbell\\");
  EXPECT_EQ(saves, "ok " + redirected) << "one file, in the redirected tree only";
  EXPECT_FALSE(std::filesystem::exists(run.dir().path() / "save" / "Morvane"));
  EXPECT_NE(testing_support::ReadFile(run.dir().path() / "save" / "MorvaneStormbell" / "1234" / "slot0.dat")
                .find("#2"),
            std::string::npos)
      << "the second save replaced the first";

  EXPECT_EQ(run.Quit(), 0);
  std::string log = run.Log();
  EXPECT_EQ(CountOf(log, "hooks: save folder redirected to 'MorvaneStormbell'"), 1u) << log;
  EXPECT_EQ(CountOf(log, "hooks: "), 1u) << log;
}

// A mod maker reloads the bridge while the game runs: unloaded, the game saves
// to its own folder; loaded again, the bridge starts afresh, redirects the
// saves and links up with the app.
TEST_P(SaveRedirectE2E, UnloadGivesTheGameItsFolderBackAndLoadStartsAfresh) {
  StormbellSimRun sim;
  ASSERT_TRUE(sim.Start()) << sim.Stderr();
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << run.Log();
  // Every thread of the bridge is up (a thread still making its window when
  // the unload comes waits for the loader, and keeps the library in memory).
  auto deadline = std::chrono::steady_clock::now() + 20s;
  while (run.Command("overlay").rfind("ok visible=1", 0) != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
  }

  ASSERT_EQ(run.Command("bridge unload"), "ok");
  EXPECT_EQ(run.Command("bridge unload"), "error: the bridge is not loaded");
  EXPECT_TRUE(sim.WaitFor("] bridge disconnected (", 10s)) << sim.Transcript();
  std::string plain = run.Command("save");
  ASSERT_EQ(plain.rfind("ok ", 0), 0u) << plain;
  EXPECT_TRUE(std::filesystem::exists(run.dir().path() / "save" / "Morvane" / "1234" / "slot0.dat")) << plain;
  EXPECT_FALSE(std::filesystem::exists(run.dir().path() / "save" / "MorvaneStormbell"));
  std::string unloadedLog = run.Log();
  EXPECT_NE(unloadedLog.find("Morvane Stormbell bridge shutting down"), std::string::npos) << unloadedLog;
  EXPECT_EQ(CountOf(unloadedLog, "unload: "), 0u) << "every thread ended and the hooks came off: " << unloadedLog;

  ASSERT_EQ(run.Command("bridge load"), "ok");
  EXPECT_EQ(run.Command("bridge load"), "error: the bridge is already loaded");
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  EXPECT_TRUE(sim.WaitConnected(40s, 2)) << sim.Transcript() << run.Log();
  EXPECT_EQ(run.Command("save").substr(0, 3), "ok ");
  EXPECT_TRUE(std::filesystem::exists(run.dir().path() / "save" / "MorvaneStormbell" / "1234" / "slot0.dat"));

  EXPECT_EQ(run.Quit(), 0) << run.Stderr();
  std::string log = run.Log();
  EXPECT_EQ(CountOf(log, "Morvane Stormbell bridge starting"), 1u) << "a fresh log for the new start: " << log;
  EXPECT_EQ(CountOf(log, "hooks: save folder redirected to 'MorvaneStormbell'"), 1u) << log;
  EXPECT_EQ(CountOf(log, "ERROR"), 0u) << log;
}

INSTANTIATE_TEST_SUITE_P(, SaveRedirectE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
