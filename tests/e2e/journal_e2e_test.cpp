// The undo journal over real TCP, on both builds: a timed "clumsy" when the game
// crashes, then the game started again on the same folder with the values its
// save had. The bridge restores them for the same character, leaves them to
// wait through another one's session, and sets a cut journal aside.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/stormbell_sim_run.hpp"
#include "support/testbed_run.hpp"
#include "testbed/reply_fields.hpp"
#include "support/undo_journal_text.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::StormbellSimRun;
using testing_support::TestbedRun;

class JournalE2E : public ::testing::TestWithParam<Build> {
 protected:
  bool WaitReady(std::chrono::milliseconds timeout = 40s) { return sim.WaitReady(timeout); }
  std::string Value(const std::string& key) {
    return testbed::FieldText(testbed::ParseReplyFields(game.Command("state")), key).value_or("(missing)");
  }
  std::filesystem::path Journal() const { return game.dir().path() / "morvane_sb_tcp.undo"; }

  // The first session: timed "clumsy" applied and on record, then the crash.
  void ClumsyThenCrash() {
    ASSERT_TRUE(sim.Start()) << sim.Stderr();
    ASSERT_TRUE(game.Start({"--boot-ms", "0"})) << game.Stderr();
    ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << game.Log();
    ASSERT_TRUE(WaitReady()) << sim.Transcript() << game.Log();
    auto id = sim.Request("start clumsy --duration 120000");
    ASSERT_TRUE(id);
    const auto answer = sim.WaitForMessage("{\"id\":" + std::to_string(*id) + ",", 15s);
    ASSERT_TRUE(answer && answer->find("\"status\":0") != std::string::npos) << sim.Transcript();
    ASSERT_EQ(Value("str"), "1");
    ASSERT_EQ(Value("dex"), "1");
    const auto records = support::ParseJournal(testing_support::ReadFile(Journal()));
    ASSERT_TRUE(records && records->size() == 1 && records->front().code == "clumsy");
    ASSERT_EQ(game.Command("crash").rfind("ok ", 0), 0u);
    ASSERT_EQ(game.WaitExit(20s), 70);
    // No detach ran: the log ends without the shut-down.
    EXPECT_EQ(game.Log().find("shutting down"), std::string::npos);
  }
  // The game again on the same folder, its save's values set before the
  // bridge can see the game (the code unpacks after 3 s), then Ready.
  // connection: the how-manieth connection the sim sees by then.
  void Restart(const std::vector<std::string>& save, std::size_t connection = 2) {
    ASSERT_TRUE(game.Start({"--boot-ms", "3000"})) << game.Stderr();
    for (const std::string& line : save) ASSERT_EQ(game.Command(line), "ok") << line;
    ASSERT_TRUE(sim.WaitConnected(40s, connection)) << sim.Transcript() << game.Log();
    ASSERT_TRUE(WaitReady()) << sim.Transcript() << game.Log();
  }
  void Quit() {
    EXPECT_EQ(game.Quit(), 0);
    EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();
  }

  StormbellSimRun sim;
  TestbedRun game{GetParam()};
};

TEST_P(JournalE2E, ACrashedClumsyIsUndoneAtTheNextStart) {
  ASSERT_NO_FATAL_FAILURE(ClumsyThenCrash());
  ASSERT_NO_FATAL_FAILURE(Restart({"set str 1", "set dex 1"}));
  ASSERT_TRUE(game.WaitForLog("] journal: restored ", 10s, 2)) << game.Log();
  const std::string log = game.Log();
  EXPECT_NE(log.find("[INFO] journal: restored strength of clumsy left by an earlier session (1 -> 20)"),
            std::string::npos) << log;
  EXPECT_NE(log.find("[INFO] journal: restored dexterity of clumsy left by an earlier session (1 -> 15)"),
            std::string::npos) << log;
  EXPECT_EQ(Value("str"), "20");
  EXPECT_EQ(Value("dex"), "15");
  // The records go in one rewrite of the file after the restores are logged.
  std::optional<std::vector<support::JournalRecord>> records;
  for (int i = 0; i < 50; ++i) {
    records = support::ParseJournal(testing_support::ReadFile(Journal()));
    if (records && records->empty()) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(records);
  EXPECT_TRUE(records->empty());
  if (GetParam() == Build::Linux) {
    // The overlay shows both once it has painted again.
    std::string lines;
    for (int i = 0; i < 50 && CountOf(lines, "journal: ") < 2; ++i) {
      std::this_thread::sleep_for(100ms);
      lines = game.Command("overlay lines");
    }
    EXPECT_EQ(CountOf(lines, "journal: "), 2u) << lines;
  }
  Quit();
}

// Another character's session leaves the records to their own character,
// which finds its values back when it comes.
TEST_P(JournalE2E, AnotherCharacterLeavesTheRecordToItsOwn) {
  ASSERT_NO_FATAL_FAILURE(ClumsyThenCrash());
  ASSERT_NO_FATAL_FAILURE(Restart({"set str 1", "set dex 1", "set playthrough 4"}));
  ASSERT_TRUE(game.WaitForLog("[WARN] journal: ", 10s, 2)) << game.Log();
  const std::string log = game.Log();
  EXPECT_NE(log.find("[WARN] journal: strength of clumsy left by an earlier session waits for its own character "
                     "(another character: playthrough 4, was 0); its value before the effect was 20"),
            std::string::npos) << log;
  EXPECT_NE(log.find("[WARN] journal: dexterity of clumsy left by an earlier session waits for its own character "
                     "(another character: playthrough 4, was 0); its value before the effect was 15"),
            std::string::npos) << log;
  EXPECT_EQ(CountOf(log, "journal: restored"), 0u);
  EXPECT_EQ(Value("str"), "1");
  EXPECT_EQ(Value("dex"), "1");
  const auto waiting = support::ParseJournal(testing_support::ReadFile(Journal()));
  ASSERT_TRUE(waiting && waiting->size() == 1) << testing_support::ReadFile(Journal());
  EXPECT_EQ(game.Quit(), 0);
  // The player's own character again: restored.
  ASSERT_NO_FATAL_FAILURE(Restart({"set str 1", "set dex 1"}, 3));
  ASSERT_TRUE(game.WaitForLog("[INFO] journal: restored dexterity of clumsy", 10s)) << game.Log();
  EXPECT_EQ(Value("str"), "20");
  EXPECT_EQ(Value("dex"), "15");
  Quit();
}

TEST_P(JournalE2E, ACutJournalIsSetAsideAndNothingIsWritten) {
  ASSERT_NO_FATAL_FAILURE(ClumsyThenCrash());
  const std::string whole = testing_support::ReadFile(Journal());
  testing_support::WriteFile(Journal(), whole.substr(0, whole.size() - 10));
  ASSERT_NO_FATAL_FAILURE(Restart({"set str 1", "set dex 1"}));
  ASSERT_TRUE(game.WaitForLog("set aside as .bad", 10s)) << game.Log();
  // A few cycles more: nothing else comes of it.
  std::this_thread::sleep_for(500ms);
  const std::string log = game.Log();
  EXPECT_EQ(CountOf(log, "journal: "), 1u) << log;
  EXPECT_EQ(CountOf(log, "[WARN] journal: "), 1u) << log;
  EXPECT_EQ(testing_support::ReadFile(game.dir().path() / "morvane_sb_tcp.undo.bad"), whole.substr(0, whole.size() - 10));
  EXPECT_EQ(Value("str"), "1");
  EXPECT_EQ(Value("dex"), "1");
  Quit();
}

// The game acts while effects hold values: another character comes back from
// a loading screen (it keeps its own values, and the first one finds its own
// back when its save is loaded again), and a level-up under "clumsy" counts on
// top of the player's own strength.
TEST_P(JournalE2E, AnotherCharacterFromALoadingScreenKeepsItsOwnValues) {
  ASSERT_TRUE(sim.Start()) << sim.Stderr();
  ASSERT_TRUE(game.Start({"--boot-ms", "0"})) << game.Stderr();
  ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << game.Log();
  ASSERT_TRUE(WaitReady()) << sim.Transcript() << game.Log();
  std::vector<std::uint32_t> ids;
  for (const char* code : {"clumsy", "ohko"}) {
    const auto id = sim.Request(std::string("start ") + code + " --duration 4000");
    ASSERT_TRUE(id);
    ASSERT_TRUE(sim.WaitForMessage("{\"id\":" + std::to_string(*id) + ", \"status\":0", 15s)) << sim.Transcript();
    ids.push_back(*id);
  }
  ASSERT_EQ(Value("str"), "1");
  ASSERT_EQ(Value("basemaxhp"), "1");
  // Behind the loading screen the game puts character B in place.
  ASSERT_EQ(game.Command("load 2500"), "ok");
  for (const char* line : {"set str 33", "set dex 28", "set playthrough 2", "set basemaxhp 800"}) {
    ASSERT_EQ(game.Command(line), "ok") << line;
  }
  for (const std::uint32_t id : ids) {
    ASSERT_TRUE(sim.WaitForMessage("{\"id\":" + std::to_string(id) + ", \"status\":8", 20s)) << sim.Transcript();
  }
  EXPECT_EQ(Value("str"), "33");
  EXPECT_EQ(Value("dex"), "28");
  EXPECT_EQ(Value("playthrough"), "2");
  EXPECT_EQ(Value("basemaxhp"), "800");
  EXPECT_NE(game.Log().find("[INFO] journal: strength 1 (its own 20), dexterity 1 (its own 15) of clumsy wait for "
                            "their own character"),
            std::string::npos) << game.Log();
  // A's save, with what the effects left in it, is loaded again.
  ASSERT_EQ(game.Command("load 1500"), "ok");
  for (const char* line : {"set str 1", "set dex 1", "set playthrough 0", "set basemaxhp 1"}) {
    ASSERT_EQ(game.Command(line), "ok") << line;
  }
  ASSERT_TRUE(game.WaitForLog("] journal: restored ", 10s, 3)) << game.Log();
  EXPECT_EQ(Value("str"), "20");
  EXPECT_EQ(Value("dex"), "15");
  EXPECT_EQ(Value("basemaxhp"), "500");
  // A level-up while "clumsy" holds strength at 1.
  const auto id = sim.Request("start clumsy --duration 2000");
  ASSERT_TRUE(id);
  ASSERT_TRUE(sim.WaitForMessage("{\"id\":" + std::to_string(*id) + ", \"status\":0", 15s)) << sim.Transcript();
  ASSERT_EQ(game.Command("set str 2"), "ok");
  ASSERT_TRUE(sim.WaitForMessage("{\"id\":" + std::to_string(*id) + ", \"status\":8", 15s)) << sim.Transcript();
  EXPECT_EQ(Value("str"), "21");
  EXPECT_EQ(Value("dex"), "15");
  Quit();
}

auto BuildNames = [](const auto& p) { return std::string(testing_support::BuildName(p.param)); };
INSTANTIATE_TEST_SUITE_P(, JournalE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()), BuildNames);

}  // namespace
