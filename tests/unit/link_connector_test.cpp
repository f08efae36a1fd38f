// The Connector's connection: attempts, back-off, losses and their log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/link_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing_support::LinkFixture;
using testing_support::WaitUntil;

const std::string kConnecting = "[WARN] [Stormbell] Connecting to Stormbell...\n\n";
const std::string kConnected = "[WARN] [Stormbell] Connected to Stormbell\n\n";
const std::string kRefused = "[WARN] [Stormbell] TCP connect failed (is Stormbell running with Morvane pack loaded?)\n\n";
// The dash is U+2014, written in UTF-8.
std::string Disconnected(const std::string& reason) {
  return "[WARN] [Stormbell] TCP disconnected (" + reason + ") \xE2\x80\x94 will retry\n\n";
}

class LinkConnectorTest : public ::testing::Test, public LinkFixture {};

TEST_F(LinkConnectorTest, ConnectsLogsAndReportsConnectedOnlyOnceUp) {
  EXPECT_FALSE(connector->IsConnected());
  ASSERT_TRUE(Link());
  EXPECT_EQ(log.Count(kConnecting), 1u);
  EXPECT_TRUE(WaitUntil([&] { return log.Has(kConnected); }));
  // Healthy: further health checks change nothing.
  for (int i = 0; i < 20; ++i) connector->Start(service.Port());
  EXPECT_EQ(log.Count(kConnecting), 1u);
  EXPECT_TRUE(connector->IsConnected());
}

TEST_F(LinkConnectorTest, RefusedAttemptsAreSpacedTwoSecondsApart) {
  const std::string port = testing_support::ClosedPort();
  connector->Start(port);
  ASSERT_TRUE(WaitUntil([&] { return log.Has(kRefused); }));
  // Until the refused attempt's thread has ended, then within the back-off.
  std::this_thread::sleep_for(50ms);
  for (int i = 0; i < 5; ++i) connector->Start(port);
  clock.AdvanceMs(1999);
  connector->Start(port);
  EXPECT_EQ(log.Count(kConnecting), 1u);
  clock.AdvanceMs(1);
  ASSERT_TRUE(WaitUntil([&] {
    connector->Start(port);
    return log.Count(kConnecting) == 2;
  }));
  ASSERT_TRUE(WaitUntil([&] { return log.Count(kRefused) == 2; }));
  EXPECT_FALSE(connector->IsConnected());
  // The service comes up on that port later: one back-off, then the link.
  testing_support::FakeService late;
  connector->Start(late.Port());
  EXPECT_EQ(log.Count(kConnecting), 2u);
  clock.AdvanceMs(2000);
  ASSERT_TRUE(WaitUntil([&] {
    connector->Start(late.Port());
    return late.Accept(std::chrono::milliseconds(20));
  }));
  EXPECT_TRUE(WaitUntil([&] { return connector->IsConnected(); }));
}

TEST_F(LinkConnectorTest, PeerCloseIsLoggedOnceAndTheNextCheckReconnectsAtOnce) {
  ASSERT_TRUE(Link());
  service.Send("{\"id\":5,\"type\":1,\"code\":\"a\"}\0"s);
  ASSERT_TRUE(WaitUntil([&] { return connector->QueuedCount() == 1; }));
  service.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return log.Has(Disconnected("connection closed")); }));
  EXPECT_FALSE(connector->IsConnected());
  connector->Disconnect("send failed");  // already down: nothing more is logged
  EXPECT_EQ(log.Count("TCP disconnected"), 1u);

  ASSERT_TRUE(Link());  // no back-off after a loss
  EXPECT_EQ(connector->QueuedCount(), 1) << "the queue survives the loss";
  // The new link works (a fresh receive thread).
  service.Send("{\"id\":8,\"type\":240}\0"s);
  EXPECT_EQ(service.ReadMessages(1), std::vector<std::string>{R"({"id":8,"type":241,"status":0})"});
}

TEST_F(LinkConnectorTest, ForceReconnectDropsTheLinkAndTheNextCheckMakesANewOne) {
  ASSERT_TRUE(Link());
  connector->ForceReconnect();
  EXPECT_TRUE(log.Has(Disconnected("F9 hotkey")));
  EXPECT_FALSE(connector->IsConnected());
  EXPECT_TRUE(service.WaitPeerClosed());
  ASSERT_TRUE(Link());
  EXPECT_EQ(log.Count(kConnecting), 2u);
  EXPECT_EQ(log.Count("TCP disconnected"), 1u);
}

TEST_F(LinkConnectorTest, ThirtySecondsOfSilenceDropTheLink) {
  ASSERT_TRUE(Link());
  clock.AdvanceMs(29000);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(connector->IsConnected());
  service.Send("{\"id\":1,\"type\":240}\0"s);  // anything arriving starts the 30 s again
  ASSERT_EQ(service.ReadMessages(1).size(), 1u);
  clock.AdvanceMs(29000);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(connector->IsConnected());
  clock.AdvanceMs(1000);
  EXPECT_TRUE(WaitUntil([&] { return log.Has(Disconnected("recv failed")); }));
  EXPECT_FALSE(connector->IsConnected());
  EXPECT_TRUE(service.WaitPeerClosed());
}

// A read that fills the whole 8192-byte buffer is followed by a wait like any
// other: the receive thread never sits in a receive with nothing to read (up
// to the socket's 30 s time-out), so it still sees the silence limit, and a
// dropped link, within one wait slice.
TEST_F(LinkConnectorTest, AFullReadIsFollowedByAWaitNotABlockingReceive) {
  ASSERT_TRUE(Link());
  std::string ping = R"({"id":1,"type":240,"pad":")";
  ping += std::string(8192 - ping.size() - 3, 'p') + "\"}";
  ping.push_back('\0');
  ASSERT_EQ(ping.size(), 8192u);
  service.Send(ping);
  ASSERT_EQ(service.ReadMessages(1).size(), 1u);
  std::this_thread::sleep_for(200ms);  // the receive thread is back at its loop
  clock.AdvanceMs(30000);
  EXPECT_TRUE(WaitUntil([&] { return log.Has(Disconnected("recv failed")); }, 2s));
}

TEST_F(LinkConnectorTest, AFreshLinkIsNeverTakenForOneWithoutThreads) {
  // Health checks hammer the Connector while links come and go.
  std::atomic<bool> done{false};
  std::thread checker([&] {
    while (!done.load()) connector->Start(service.Port());
  });
  int links = 0;
  for (int i = 0; i < 15; ++i) {
    if (!service.Accept()) break;
    ++links;
    service.Send("{\"id\":1,\"type\":240}\0"s);
    if (service.ReadMessages(1).size() != 1) break;
    service.CloseClient();
  }
  done.store(true);
  checker.join();
  EXPECT_EQ(links, 15) << log.Text();
  EXPECT_FALSE(log.Has("recv thread stopped")) << log.Text();
}

TEST_F(LinkConnectorTest, CloseEndsTheLinkQuietly) {
  ASSERT_TRUE(Link());
  connector->Close();
  EXPECT_FALSE(connector->IsConnected());
  EXPECT_TRUE(service.WaitPeerClosed());
  EXPECT_FALSE(log.Has("TCP disconnected"));
}

}  // namespace
