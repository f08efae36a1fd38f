// The worker's use of the link: commands in id order while connected, the
// interim answers of dispatch, the game update on request, and F9.
#include <gtest/gtest.h>

#include "core/bridge_root.hpp"
#include "core/worker.hpp"
#include "platform/standin.hpp"
#include "support/link_fixture.hpp"

namespace {

using namespace std::string_literals;
using testing_support::WaitUntil;

class LinkWorkerTest : public ::testing::Test, public testing_support::LinkFixture {
 protected:
  void SetUp() override {
    bridge.state.linkPort = service.Port().c_str();
    bridge.state.connector.store(connector.get());
  }

  // Messages from the bridge, game updates left out.
  std::vector<std::string> Answers(std::size_t count) {
    std::vector<std::string> answers;
    while (answers.size() < count) {
      auto next = service.ReadMessages(1);
      if (next.empty()) break;
      if (next[0].find("\"type\":253") == std::string::npos) answers.push_back(next[0]);
    }
    return answers;
  }

  bool CycleUntilAccepted() {
    return WaitUntil([&] {
      (void)core::RunWorkerCycle(bridge);
      return service.Accept(std::chrono::milliseconds(20));
    });
  }

  core::BridgeRoot bridge;
};

TEST_F(LinkWorkerTest, CommandsWaitForTheLinkThenGoInIdOrder) {
  connector->HandleMessage(R"({"id":9,"type":1,"code":"late"})");
  connector->HandleMessage(R"({"id":6,"type":2,"code":"invincible"})");
  connector->HandleMessage(R"({"id":5,"type":1,"code":"hp1"})");
  const std::string closed = testing_support::ClosedPort();
  bridge.state.linkPort = closed.c_str();
  ASSERT_TRUE(core::RunWorkerCycle(bridge));  // the attempt is refused: the commands stay queued
  ASSERT_TRUE(WaitUntil([&] { return log.Has("TCP connect failed"); }));
  ASSERT_TRUE(core::RunWorkerCycle(bridge));
  EXPECT_EQ(connector->QueuedCount(), 3);

  bridge.state.linkPort = service.Port().c_str();
  clock.AdvanceMs(2000);
  ASSERT_TRUE(CycleUntilAccepted());  // the next attempt, after the back-off
  ASSERT_TRUE(WaitUntil([&] { return connector->IsConnected(); }));
  ASSERT_TRUE(core::RunWorkerCycle(bridge));
  EXPECT_EQ(Answers(3), (std::vector<std::string>{R"({"id":5, "status":3,"message":"effect could not be applied"})",
                                                 R"({"id":6, "status":0})",
                                                 R"({"id":9, "status":3,"message":"effect could not be applied"})"}));
  EXPECT_EQ(connector->QueuedCount(), 0);
  // Answered and marked: the expiry has nothing left to answer.
  clock.AdvanceMs(20000);
  connector->RunTimerPass();
  EXPECT_EQ(service.ReadFor(std::chrono::milliseconds(200)).find("\"status\":1"), std::string::npos);
}

TEST_F(LinkWorkerTest, StateRequestGetsAGameUpdateWithItsId) {
  ASSERT_TRUE(Link());
  // The receive thread handles messages in order: once the ping is answered,
  // the state request is recorded.
  service.Send("{\"id\":12,\"type\":253}\0{\"id\":1,\"type\":240}\0"s);
  ASSERT_EQ(service.ReadMessages(1), std::vector<std::string>{R"({"id":1,"type":241,"status":0})"});
  ASSERT_TRUE(core::RunWorkerCycle(bridge));
  EXPECT_EQ(service.ReadMessages(1), std::vector<std::string>{R"({"id":12,"type":253,"state":0})"});
  EXPECT_TRUE(log.Has("[VERB] game state -> 0 (request=12)\n"));
}

TEST_F(LinkWorkerTest, F9DropsTheLinkAndTheNextCycleReconnects) {
  ASSERT_TRUE(Link());
  bridge.overlay.RequestReconnect();
  ASSERT_TRUE(core::RunWorkerCycle(bridge));
  EXPECT_TRUE(log.Has("[INFO] F9: forced reconnect requested\n"));
  EXPECT_TRUE(log.Has("[WARN] [Stormbell] TCP disconnected (F9 hotkey) \xE2\x80\x94 will retry\n"));
  EXPECT_TRUE(service.WaitPeerClosed());
  EXPECT_TRUE(CycleUntilAccepted());
  EXPECT_EQ(log.Count("[Stormbell] Connecting to Stormbell..."), 2u);
}

}  // namespace
