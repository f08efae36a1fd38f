// The game's saves land under the redirected folder, on both builds.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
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

// A changed build of the library: its version text, as the log's start line
// shows it, replaced in place (the same length, nothing else moves).
void ChangeBuildVersion(const std::filesystem::path& dll, const std::string& from, const std::string& to) {
  std::string bytes = testing_support::ReadFile(dll);
  const std::string text = std::string(1, '\0') + from + std::string(1, '\0');
  std::size_t changed = 0;
  for (std::size_t at = bytes.find(text); at != std::string::npos; at = bytes.find(text, at + 1)) {
    bytes.replace(at + 1, from.size(), to);
    ++changed;
  }
  ASSERT_GT(changed, 0u) << "no version text in " << dll;
  // A new file put in place of the old one, which the image kept in memory
  // may still be mapped from.
  testing_support::WriteFile(dll.string() + ".new", bytes);
  std::filesystem::rename(dll.string() + ".new", dll);
}

// The player's character is there before the first start with the bridge:
// the first save call copies it into the redirected folder (SaveStart=copy,
// the default), the game's saves go there, and the ordinary folder stays as
// it was.
TEST_P(SaveRedirectE2E, SavesGoToTheRedirectedFolderWhichBeginsWithThePlayersCharacter) {
  TestbedRun run(GetParam());
  const auto ordinary = run.dir().path() / "save" / "Morvane" / "1234";
  std::filesystem::create_directories(ordinary);
  testing_support::WriteFile(ordinary / "slot0.dat", "PLAYER CHARACTER slot0\n");
  testing_support::WriteFile(ordinary / "slot1.dat", "PLAYER CHARACTER slot1\n");
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));

  std::string first = run.Command("save");
  ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
  EXPECT_NE(first.find("\\save\\Morvane\\1234\\slot0.dat"), std::string::npos) << first;
  std::string again = run.Command("save");
  EXPECT_EQ(again, first) << "the game asks for the same path every time";

  std::string ordinarySlot = first.substr(3);
  std::string redirectedSlot = ordinarySlot;
  redirectedSlot.replace(redirectedSlot.find("\\Morvane\\"), 9, "\\MorvaneStormbell\\");
  auto slot1 = [](std::string slot0) { return slot0.replace(slot0.size() - 5, 1, "1"); };
  EXPECT_EQ(run.Command("saves"), "ok " + redirectedSlot + " " + slot1(redirectedSlot) + " " + ordinarySlot + " " +
                                      slot1(ordinarySlot))
      << "the character in both trees";
  const auto redirected = run.dir().path() / "save" / "MorvaneStormbell" / "1234";
  EXPECT_EQ(testing_support::ReadFile(redirected / "slot1.dat"), "PLAYER CHARACTER slot1\n") << "copied over";
  EXPECT_NE(testing_support::ReadFile(redirected / "slot0.dat").find("#2"), std::string::npos)
      << "the second save replaced the first";
  EXPECT_EQ(testing_support::ReadFile(ordinary / "slot0.dat"), "PLAYER CHARACTER slot0\n");
  EXPECT_EQ(testing_support::ReadFile(ordinary / "slot1.dat"), "PLAYER CHARACTER slot1\n");

  EXPECT_EQ(run.Quit(), 0);
  std::string log = run.Log();
  EXPECT_EQ(CountOf(log, "hooks: save folder redirected to 'MorvaneStormbell'"), 1u) << log;
  EXPECT_EQ(CountOf(log, "hooks: first save path redirected: '"), 1u) << log;
  EXPECT_EQ(CountOf(log, "hooks: copied '"), 2u) << log;
  EXPECT_EQ(CountOf(log, "hooks: first start with effects: copied the ordinary save folder '"), 1u) << log;
  EXPECT_NE(log.find("(2 files); the ordinary folder is left as it was"), std::string::npos) << log;
  // The outcome line, the proof that a save was moved, and the copy's lines.
  EXPECT_EQ(CountOf(log, "hooks: "), 5u) << log;
}

// The game saves the safe way (a temporary file moved over the slot) and
// deletes its slot: both act on the redirected folder only.
TEST_P(SaveRedirectE2E, ReplacingMovesAndDeletesStayInTheRedirectedFolder) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  const auto ordinary = run.dir().path() / "save" / "Morvane" / "1234" / "slot0.dat";
  const auto redirected = run.dir().path() / "save" / "MorvaneStormbell" / "1234" / "slot0.dat";
  std::filesystem::create_directories(ordinary.parent_path());
  testing_support::WriteFile(ordinary, "PLAYER ORDINARY SAVE\n");

  std::string replaced = run.Command("save replace");
  ASSERT_EQ(replaced.rfind("ok ", 0), 0u) << replaced;
  EXPECT_EQ(testing_support::ReadFile(redirected), "MORVANE SAVE slot0 #1\n");
  EXPECT_FALSE(std::filesystem::exists(redirected.parent_path() / "slot0.tmp"));
  EXPECT_EQ(run.Command("save delete").substr(0, 3), "ok ");
  EXPECT_FALSE(std::filesystem::exists(redirected));
  EXPECT_EQ(testing_support::ReadFile(ordinary), "PLAYER ORDINARY SAVE\n");

  EXPECT_EQ(run.Quit(), 0);
  std::string log = run.Log();
  EXPECT_EQ(CountOf(log, "hooks: first save path redirected: '"), 1u) << log;
  EXPECT_LT(log.find("hooks: save folder redirected"), log.find("hooks: first save path redirected")) << log;
}

// A mod maker reloads the bridge while the game runs, and the game still holds
// the character that played with effects: its saves keep going to the
// redirected folder after the unload, and a later load finds the hooks in
// place. The player's ordinary save is never touched.
TEST_P(SaveRedirectE2E, AnUnloadKeepsTheSavesRedirectedAndALoadStartsAfresh) {
  StormbellSimRun sim;
  ASSERT_TRUE(sim.Start()) << sim.Stderr();
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << run.Log();
  // Every thread of the bridge is up (a thread still making its window when
  // the unload comes waits for the loader, and keeps the library in memory).
  auto overlayUp = [&run] {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (run.Command("overlay").rfind("ok visible=1", 0) != 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
    }
  };
  overlayUp();
  const auto ordinary = run.dir().path() / "save" / "Morvane" / "1234" / "slot0.dat";
  const auto redirected = run.dir().path() / "save" / "MorvaneStormbell" / "1234" / "slot0.dat";
  std::filesystem::create_directories(ordinary.parent_path());
  testing_support::WriteFile(ordinary, "PLAYER ORDINARY SAVE\n");
  ASSERT_EQ(run.Command("save").substr(0, 3), "ok ");

  ASSERT_EQ(run.Command("bridge unload"), "ok");
  EXPECT_EQ(run.Command("bridge unload"), "error: the bridge is not loaded");
  EXPECT_TRUE(sim.WaitFor("] bridge disconnected (", 10s)) << sim.Transcript();
  std::string unloadedLog = run.Log();
  EXPECT_NE(unloadedLog.find("Morvane Stormbell bridge shutting down"), std::string::npos) << unloadedLog;
  EXPECT_NE(unloadedLog.find("[INFO] unload: the save hooks stay in place until the game ends"), std::string::npos)
      << unloadedLog;
  EXPECT_EQ(CountOf(unloadedLog, "unload: "), 1u) << "every thread ended: " << unloadedLog;

  ASSERT_EQ(run.Command("save").substr(0, 3), "ok ");
  EXPECT_EQ(testing_support::ReadFile(redirected), "MORVANE SAVE slot0 #2\n");
  ASSERT_EQ(run.Command("save replace").substr(0, 3), "ok ");
  EXPECT_EQ(testing_support::ReadFile(redirected), "MORVANE SAVE slot0 #3\n");
  ASSERT_EQ(run.Command("save delete").substr(0, 3), "ok ");
  EXPECT_FALSE(std::filesystem::exists(redirected));
  EXPECT_EQ(testing_support::ReadFile(ordinary), "PLAYER ORDINARY SAVE\n") << "the player's own save, untouched";

  // A mod maker puts a changed build in place: the reload runs it.
  const bool windows = GetParam() == testing_support::Build::Windows;
  if (windows) ChangeBuildVersion(run.dir().path() / "morvane_sb_tcp.dll", "1.0.0", "9.8.7");
  ASSERT_EQ(run.Command("bridge load"), "ok");
  EXPECT_EQ(run.Command("bridge load"), "error: the bridge is already loaded");
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));
  if (windows) {
    EXPECT_NE(run.Log().find("Morvane Stormbell bridge starting (version 9.8.7)"), std::string::npos)
        << "the changed build runs: " << run.Log();
  }
  EXPECT_TRUE(sim.WaitConnected(40s, 2)) << sim.Transcript() << run.Log();
  EXPECT_EQ(run.Command("save").substr(0, 3), "ok ");
  EXPECT_EQ(testing_support::ReadFile(redirected), "MORVANE SAVE slot0 #4\n");
  std::string reloadedLog = run.Log();
  EXPECT_EQ(CountOf(reloadedLog, "Morvane Stormbell bridge starting"), 1u) << "a fresh log: " << reloadedLog;
  EXPECT_EQ(CountOf(reloadedLog, "hooks: "), 2u) << reloadedLog;
  // Linux starts the same bridge again, which finds its hooks in place; the
  // windows reload is a new image, whose hooks go on top of the kept ones.
  EXPECT_NE(reloadedLog.find(windows ? "hooks: save folder redirected to 'MorvaneStormbell' ("
                                     : "hooks of an earlier start are still in place"),
            std::string::npos)
      << reloadedLog;
  EXPECT_EQ(CountOf(reloadedLog, "hooks: first save path redirected"), 1u) << reloadedLog;

  // The kept library unloads again, and loads again.
  overlayUp();
  ASSERT_EQ(run.Command("bridge unload"), "ok");
  EXPECT_TRUE(sim.WaitFor("] bridge disconnected (", 10s, 2)) << sim.Transcript();
  EXPECT_NE(run.Log().find("Morvane Stormbell bridge shutting down"), std::string::npos) << run.Log();
  ASSERT_EQ(run.Command("save replace").substr(0, 3), "ok ");
  EXPECT_EQ(testing_support::ReadFile(redirected), "MORVANE SAVE slot0 #5\n");
  ASSERT_EQ(run.Command("bridge load"), "ok");
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s)) << run.Log();
  EXPECT_TRUE(sim.WaitConnected(40s, 3)) << sim.Transcript() << run.Log();

  EXPECT_EQ(run.Quit(), 0) << run.Stderr();
  EXPECT_EQ(testing_support::ReadFile(ordinary), "PLAYER ORDINARY SAVE\n");
  EXPECT_EQ(CountOf(run.Log(), "ERROR"), 0u) << run.Log();
}

INSTANTIATE_TEST_SUITE_P(, SaveRedirectE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
