// The flight recorder over real TCP: a session of about a minute with the
// stand-in game (linux build, or the windows build under Wine) and
// stormbell-sim, recorded by the bridge and played back by morvane-replay of
// this build, which must find every message the same. With MORVANE_KEEP_SESSION
// set to a folder, the recording is kept there (tests/replays/ is filled so).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/replay_run.hpp"
#include "support/stormbell_sim_run.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::StormbellSimRun;
using testing_support::RunReplay;
using testing_support::SessionFiles;
using testing_support::TestbedRun;

std::string Prefix(std::uint32_t id) { return "{\"id\":" + std::to_string(id) + ","; }

class ReplayE2E : public ::testing::TestWithParam<testing_support::SessionBuilds> {
 protected:
  std::string Answer(std::uint32_t id, std::size_t count = 1, std::chrono::milliseconds timeout = 15s) {
    return sim.WaitForMessage(Prefix(id), timeout, count).value_or("(none)");
  }
  std::uint32_t Send(const std::string& line) {
    auto id = sim.Request(line);
    EXPECT_TRUE(id) << line << "\n" << sim.Transcript();
    return id.value_or(0);
  }
  void Game(const std::string& line) { EXPECT_EQ(game.Command(line).rfind("ok", 0), 0u) << line; }

  StormbellSimRun sim{GetParam().sim};
  TestbedRun game{GetParam().game};
};

TEST_P(ReplayE2E, ARecordedSessionReplaysTheSame) {
  ASSERT_TRUE(sim.Start({"--expect-all-answered"})) << sim.Stderr();
  ASSERT_TRUE(game.Start({"--boot-ms", "0"})) << game.Stderr();
  ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << game.Log();
  ASSERT_TRUE(sim.WaitReady(30s)) << sim.Transcript() << game.Log();

  const std::uint32_t hp = Send("start hp1 --viewer Ann");
  EXPECT_EQ(Answer(hp), Prefix(hp) + " \"status\":0}");
  // A timed effect that runs across a loading screen, and a second one of its
  // code, refused while it runs.
  const std::uint32_t invuln = Send("start invulnerable --viewer Eve --duration 6000");
  EXPECT_NE(Answer(invuln).find("\"status\":0"), std::string::npos);
  const std::uint32_t clash = Send("start invulnerable --viewer Zoë --duration 3000");
  EXPECT_NE(Answer(clash).find("\"status\":3"), std::string::npos);
  Game("load 1500");
  EXPECT_NE(Answer(invuln, 2, 10s).find("\"status\":6"), std::string::npos) << sim.Transcript();
  EXPECT_NE(Answer(invuln, 3, 15s).find("\"status\":7"), std::string::npos) << sim.Transcript();
  // A stop for a start that never came, and a code the bridge does not know.
  const std::uint32_t stray = Send("stop 987654 --code freeze");
  EXPECT_NE(Answer(stray).find("\"status\""), std::string::npos);
  const std::uint32_t unknown = Send("start nosucheffect --viewer Ann");
  EXPECT_NE(Answer(unknown).find("\"status\":1"), std::string::npos);
  // A death and a revive; then stop-all ends what runs.
  const std::uint32_t souls = Send("start soulsadd --viewer Cleo --quantity 2");
  EXPECT_NE(Answer(souls).find("\"status\":0"), std::string::npos);
  Game("die");
  std::this_thread::sleep_for(1500ms);
  Game("revive");
  ASSERT_TRUE(sim.WaitReady(30s)) << sim.Transcript();
  const std::uint32_t slow = Send("start playerspeeddec --viewer Dan --duration 20000");
  EXPECT_NE(Answer(slow).find("\"status\":0"), std::string::npos);
  const std::uint32_t all = Send("start stopall --viewer Ann");
  EXPECT_NE(Answer(all).find("\"status\":0"), std::string::npos);
  // F8 twice (the overlay hidden and shown: nothing the app hears); F9: the
  // link goes and comes back, and the app hears the state again.
  Game("key F8");
  std::this_thread::sleep_for(300ms);
  Game("key F8");
  std::this_thread::sleep_for(300ms);
  Game("key F9");
  ASSERT_TRUE(sim.WaitConnected(30s, 2)) << sim.Transcript() << game.Log();
  ASSERT_TRUE(sim.WaitReady(30s)) << sim.Transcript();
  const std::uint32_t hit = Send("start damage20 --viewer Eve");
  EXPECT_NE(Answer(hit).find("\"status\":0"), std::string::npos);
  // A timed effect through a death and to its own end, with pings and state
  // requests on the way: about a minute in all.
  const std::uint32_t tired = Send("start nostamina --viewer Bo --duration 25000");
  EXPECT_NE(Answer(tired).find("\"status\":0"), std::string::npos);
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(sim.Request(i % 2 == 0 ? "ping" : "state")) << sim.Transcript();
    std::this_thread::sleep_for(1s);
  }
  Game("die");
  EXPECT_NE(Answer(tired, 2, 10s).find("\"status\":6"), std::string::npos) << sim.Transcript();
  std::this_thread::sleep_for(2s);
  Game("revive");
  EXPECT_NE(Answer(tired, 3, 15s).find("\"status\":7"), std::string::npos) << sim.Transcript();
  EXPECT_EQ(Answer(tired, 4, 30s), Prefix(tired) + " \"status\":8}") << sim.Transcript();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(game.Quit(), 0);
  EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();

  const std::vector<std::filesystem::path> sessions = SessionFiles(game.dir().path());
  ASSERT_EQ(sessions.size(), 1u) << game.Log();
  const std::filesystem::path& session = sessions.front();
  const std::string recorded = testing_support::ReadFile(session);
  // A normal quit ends the recording with its closing line, on either build.
  EXPECT_TRUE(recorded.ends_with("\"e\":\"end\"}\n")) << recorded.substr(recorded.size() - std::min<std::size_t>(300, recorded.size()));
  EXPECT_EQ(testing_support::CountOf(recorded, "\"e\":\"key\",\"key\":\"F8\""), 2u);
  EXPECT_EQ(testing_support::CountOf(recorded, "\"e\":\"key\",\"key\":\"F9\""), 1u);
  if (const char* keep = std::getenv("MORVANE_KEEP_SESSION")) {
    const char* name = GetParam().game == Build::Linux ? "linux.session" : "windows.session";
    std::filesystem::copy_file(session, std::filesystem::path(keep) / name,
                               std::filesystem::copy_options::overwrite_existing);
  }
  const auto [code, output] = RunReplay(session);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("the same"), std::string::npos) << output;
}

TEST_P(ReplayE2E, ASessionNameInTheWayIsLeftAloneAndTheNextNameTaken) {
  // Something at every first name of the next two minutes (another game's
  // recording, say): the bridge touches none of it and records under the
  // second name of its second.
  const auto now = std::chrono::system_clock::now();
  std::vector<std::filesystem::path> inTheWay;
  for (int s = 0; s < 120; ++s) {
    const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(s));
    std::tm local{};
    localtime_r(&t, &local);
    char name[64];
    std::strftime(name, sizeof name, "morvane_sb_tcp-%Y%m%d-%H%M%S.session", &local);
    inTheWay.push_back(game.dir().path() / name);
    std::filesystem::create_directories(inTheWay.back() / "in-the-way");
  }
  ASSERT_TRUE(sim.Start({"--expect-all-answered"})) << sim.Stderr();
  ASSERT_TRUE(game.Start({"--boot-ms", "0"})) << game.Stderr();
  ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << game.Log();
  ASSERT_TRUE(sim.WaitReady(30s)) << sim.Transcript() << game.Log();
  const std::uint32_t hp = Send("start hp1 --viewer Ann");
  EXPECT_EQ(Answer(hp), Prefix(hp) + " \"status\":0}");
  EXPECT_EQ(game.Quit(), 0);
  EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();  // every request answered once
  for (const auto& path : inTheWay) EXPECT_TRUE(std::filesystem::is_directory(path / "in-the-way")) << path;
  std::vector<std::filesystem::path> files;
  for (const auto& path : SessionFiles(game.dir().path())) {
    if (!std::filesystem::is_directory(path)) files.push_back(path);
  }
  ASSERT_EQ(files.size(), 1u) << game.Log();
  EXPECT_TRUE(files.front().filename().string().ends_with("-2.session")) << files.front();
  EXPECT_EQ(testing_support::CountOf(game.Log(), "[WARN] session recording"), 0u) << game.Log();
  EXPECT_EQ(testing_support::CountOf(game.Log(), "[INFO] session recorded to '"), 1u) << game.Log();
  const auto [code, output] = RunReplay(files.front());
  EXPECT_EQ(code, 0) << output;
}

auto SessionNames = [](const auto& p) { return testing_support::SessionName(p.param); };
INSTANTIATE_TEST_SUITE_P(, ReplayE2E, ::testing::ValuesIn(testing_support::LinuxSimSessions()), SessionNames);

}  // namespace
