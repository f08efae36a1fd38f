/*
 * Tests the window check, the exception guard and the whole cycle of the worker through a shared
 * fixture, then the watchdog's timing rule and the effect label of the bridge state on their own.
 * The fixture gives each test a fresh bridge state and a log in a temporary folder. The tests call
 * the functions directly, then judge them by the returned flag, by the state's fields and by the
 * exact text in the log.
 */
#include "core/worker.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/watchdog.hpp"
#include "platform/clock.hpp"
#include "platform/standin.hpp"
#include "support/logger.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::ReadFile;

// Logger::open gets the address of this variable; its value is never read here.
int moduleToken = 0;

// Opens the process-wide log in a fresh folder for the test's duration.
class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before the module path is set, so that it cannot undo it. The path is in
    // place before the log is opened, and Log() reads the file from that same folder.
    platform::standin::Reset();
    platform::standin::SetModulePath(dir.str() + "/morvane_sb_tcp.so");
    support::Logger::open(&moduleToken);
  }
  void TearDown() override {
    support::Logger::close();
    platform::standin::Reset();
  }
  std::string Log() const { return ReadFile(dir.path() / "morvane_sb_tcp.log"); }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    // Going on from at + 1 also counts overlapping matches: "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  testing_support::TempDir dir;
  core::BridgeRoot root;
  // Refers into root, so it has to be declared after it. A test may pass root to one function and
  // read the effect through bridge.
  core::BridgeState& bridge = root.state;
};

TEST_F(WorkerTest, WindowGoneSuspendsOnceAndBackResumesOnce) {
  EXPECT_TRUE(core::CheckGameWindow(bridge, false)) << "no window seen yet: the stages run";
  EXPECT_FALSE(bridge.gameAccessSuspended);
  // This first sighting changes the meaning of a missing window: before it the stages run, after
  // it they are held back.
  EXPECT_TRUE(core::CheckGameWindow(bridge, true));
  EXPECT_FALSE(core::CheckGameWindow(bridge, false));
  EXPECT_FALSE(core::CheckGameWindow(bridge, false));
  EXPECT_TRUE(bridge.gameAccessSuspended);
  EXPECT_TRUE(core::CheckGameWindow(bridge, true));
  EXPECT_TRUE(core::CheckGameWindow(bridge, true));
  std::string log = Log();
  EXPECT_EQ(Count(log, "game window gone; suspending all game access (quit or mode change)"), 1u);
  EXPECT_EQ(Count(log, "game window back; resuming"), 1u);
  EXPECT_LT(log.find("gone"), log.find("back"));
}

TEST_F(WorkerTest, ExceptionsBecomeWarnLines) {
  EXPECT_FALSE(core::RunGuarded([] { throw std::runtime_error("boom"); }));
  // An int is not a std::exception and has no message, which is why the log line for it differs.
  EXPECT_FALSE(core::RunGuarded([] { throw 42; }));
  EXPECT_TRUE(core::RunGuarded([] {}));
  std::string log = Log();
  EXPECT_NE(log.find("[WARN] worker iteration threw: boom\n"), std::string::npos);
  EXPECT_NE(log.find("[WARN] worker iteration threw an unknown exception\n"), std::string::npos);
}

TEST_F(WorkerTest, CycleStampsHeartbeatAndEndsOnStop) {
  platform::standin::Window w;
  w.processId = platform::CurrentProcessId();
  auto window = platform::standin::AddWindow(w);
  EXPECT_TRUE(core::RunWorkerCycle(root));
  EXPECT_NE(bridge.workerHeartbeat.load(), 0u);
  EXPECT_STREQ(bridge.workerStage.load(), core::stage::kIdle);
  EXPECT_FALSE(bridge.workerBusy.load());

  // Window gone after it was seen: the cycle stops after the window check.
  platform::standin::RemoveWindow(window);
  // Losing the window does not end the worker: the result stays true, and only the stop request
  // below makes it false.
  EXPECT_TRUE(core::RunWorkerCycle(root));
  EXPECT_STREQ(bridge.workerStage.load(), core::stage::kWindowCheck);

  bridge.stopRequested = true;
  EXPECT_FALSE(core::RunWorkerCycle(root));
  EXPECT_NE(Log().find("[INFO] Worker thread exiting\n"), std::string::npos);
}

TEST(Watchdog, ReportsAStallAfter15sThenEvery30s) {
  struct Case {
    std::uint64_t now, heartbeat, lastReport;
    bool due;
  };
  // Times are in milliseconds: 100000 - 84999 = 15001 is past the 15000 limit, and 100000 - 69999
  // = 30001 is past 30000. Zero stands for "never", both as a heartbeat and as a last report.
  const Case cases[] = {
      {100000, 0, 0, false},          // the worker never ticked
      {100000, 85000, 0, false},      // exactly 15 s
      {100000, 84999, 0, true},       // just over 15 s; first report needs no wait
      {40000, 24000, 0, true},        // no report yet: the first needs no 30 s wait
      {100000, 50000, 75000, false},  // reported 25 s ago
      {100000, 50000, 69999, true},   // reported just over 30 s ago
      {100000, 99950, 0, false},      // ticking normally
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::WatchdogReportDue(c.now, c.heartbeat, c.lastReport), c.due)
        << c.now << " " << c.heartbeat << " " << c.lastReport;
  }
}

TEST(BridgeState, LastEffectLabelIsCutTo63) {
  core::BridgeState bridge;
  EXPECT_EQ(bridge.LastEffectLabel(), "(none)");
  bridge.SetLastEffectLabel(std::string(100, 'a'));
  EXPECT_EQ(bridge.LastEffectLabel(), std::string(63, 'a'));
  // A short label after a long one shows that nothing of the old text is left behind it.
  bridge.SetLastEffectLabel("heal");
  EXPECT_EQ(bridge.LastEffectLabel(), "heal");
}

}  // namespace
