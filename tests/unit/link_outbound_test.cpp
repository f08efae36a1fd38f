// The bytes the bridge sends, their traces, and the expiry of unanswered requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/outbound.hpp"
#include "support/bridge_config.hpp"
#include "support/link_fixture.hpp"

namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testing_support::LinkFixture;

TEST(LinkOutbound, MessagesAreBuiltByteForByte) {
  struct Case {
    std::string built, expected;
  };
  const Case cases[] = {
      {service::BuildResponse(17, 0, ""), R"({"id":17, "status":0})"},
      {service::BuildResponse(17, 1, "unknown effect"), R"({"id":17, "status":1,"message":"unknown effect"})"},
      {service::BuildTimedResponse(17, 6, "", 4500), R"({"id":17, "status":6, "timeRemaining":4500})"},
      {service::BuildTimedResponse(3, 0, "ok", -20), R"({"id":3, "status":0, "timeRemaining":-20,"message":"ok"})"},
      {service::BuildResponse(5, 3, "effect could not be applied"),
       R"({"id":5, "status":3,"message":"effect could not be applied"})"},
      {service::BuildResponse(5, 0, "a\"b\\c\n"), R"({"id":5, "status":0,"message":"a\"b\\c\n"})"},
      {service::BuildResponse(5, 0, "\t\r\x01\xC3\xA9/"), "{\"id\":5, \"status\":0,\"message\":\"\\t\\r\x01\xC3\xA9/\"}"},
      {service::BuildResponse(2147483648u, 0, ""), R"({"id":-2147483648, "status":0})"},
      {service::BuildResponse(4294967295u, -3, ""), R"({"id":-1, "status":-3})"},
      {service::BuildGameUpdate(0, -6), R"({"id":0,"type":253,"state":-6})"},
      {service::BuildGameUpdate(4294967295u, 1), R"({"id":4294967295,"type":253,"state":1})"},
      {service::BuildImmediateReply(5), R"({"id":5,"type":241,"status":0})"},
      {service::BuildImmediateReply(2147483648u), R"({"id":2147483648,"type":241,"status":0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);
  EXPECT_EQ(service::BuildResponse(17, 0, "").size(), 21u);
}

class LinkSendTest : public ::testing::Test, public LinkFixture {};

TEST_F(LinkSendTest, SendsWithTerminatorAndTracesWhatWasSent) {
  ASSERT_TRUE(Link());
  connector->Respond(17, 0, "");
  connector->Respond(17, 6, "", 4500);
  connector->SendGameUpdate(12, -6);
  connector->Respond(2147483650u, 1, "unknown effect");
  std::string bytes = service.ReadFor(300ms);
  EXPECT_EQ(bytes, "{\"id\":17, \"status\":0}\0"s + "{\"id\":17, \"status\":6, \"timeRemaining\":4500}\0"s +
                       "{\"id\":12,\"type\":253,\"state\":-6}\0"s +
                       "{\"id\":-2147483646, \"status\":1,\"message\":\"unknown effect\"}\0"s);
  EXPECT_TRUE(log.Has("[VERB] Sending Response: {\"id\":17, \"status\":0}\n"));
  EXPECT_TRUE(log.Has("[VERB] [Stormbell] Sending GameUpdate: {\"id\":12,\"type\":253,\"state\":-6}\n"));

  // A type-240 message is answered by the receive thread at once; nothing is queued.
  service.Send("{\"id\":7,\"type\":240}\0{\"type\":240}\0"s);
  EXPECT_EQ(service.ReadMessages(2),
            (std::vector<std::string>{R"({"id":7,"type":241,"status":0})", R"({"id":0,"type":241,"status":0})"}));
  EXPECT_EQ(connector->QueuedCount(), 0);
}

TEST_F(LinkSendTest, WithoutALinkResponsesAreOnlyTracedAndUpdatesSkipped) {
  connector->Respond(4, 3, "effect could not be applied");
  connector->SendGameUpdate(0, 1);
  EXPECT_TRUE(log.Has("[VERB] Sending Response: {\"id\":4, \"status\":3,\"message\":\"effect could not be applied\"}\n"));
  EXPECT_FALSE(log.Has("GameUpdate"));
}

TEST_F(LinkSendTest, TracesFollowLogTcpMessagesButErrorsAreAlwaysWritten) {
  support::Config().apply("LogTcpMessages=off");
  connector->Respond(4, 0, "");
  connector->HandleMessage(R"({"id":1,"type":1,"code":"x"})");
  connector->HandleMessage(R"({"id":1,"type":99})");
  std::string bad = "{\"id\":2,\"type\":1,\"code\":\"\xFF\"}\0"s;
  connector->HandleReceived(bad.data(), bad.size());
  support::Config().apply("LogTcpMessages=on");
  std::string text = log.Text();
  EXPECT_EQ(text.find("Sending Response"), std::string::npos) << text;
  EXPECT_EQ(text.find("Received command"), std::string::npos) << text;
  EXPECT_EQ(text.find("Skipped"), std::string::npos) << text;
  EXPECT_NE(text.find("[VERB] Run error: bad conversion\n"), std::string::npos) << text;
}

TEST_F(LinkSendTest, UnansweredStartsExpireAfter15000msExactlyOnce) {
  connector->HandleMessage(R"({"id":1,"type":0,"code":"a"})");
  connector->HandleMessage(R"({"id":2,"type":1,"code":"b"})");
  connector->HandleMessage(R"({"id":3,"type":2,"code":"c"})");
  clock.AdvanceMs(1000);
  connector->HandleMessage(R"({"id":4,"type":1,"code":"d"})");
  auto taken = connector->PopCommand();  // id 1, taken by the worker and never answered
  ASSERT_TRUE(taken);

  clock.AdvanceMs(14000);  // ids 1 to 3 are exactly 15000 ms old
  connector->RunTimerPass();
  EXPECT_FALSE(log.Has("\"status\":1}"));
  clock.AdvanceMs(1);
  connector->RunTimerPass();
  connector->RunTimerPass();
  EXPECT_EQ(log.Count("Sending Response: {\"id\":1, \"status\":1}\n"), 1u);
  EXPECT_EQ(log.Count("Sending Response: {\"id\":2, \"status\":1}\n"), 1u);
  EXPECT_FALSE(log.Has("{\"id\":4, \"status\":1}"));
  EXPECT_EQ(connector->QueuedCount(), 2);  // the stop is never expired; id 4 is younger

  clock.AdvanceMs(1000);
  connector->RunTimerPass();
  EXPECT_EQ(log.Count("Sending Response: {\"id\":4, \"status\":1}\n"), 1u);
  clock.AdvanceMs(60000);
  connector->RunTimerPass();
  EXPECT_EQ(connector->QueuedCount(), 1);
  EXPECT_FALSE(log.Has("{\"id\":3, \"status\":1}"));

  // The worker answering the request it took after the expiry did is not sent
  // again; once marked answered, the id is free for later reports.
  connector->Respond(1, 3, "effect could not be applied");
  EXPECT_FALSE(log.Has("{\"id\":1, \"status\":3"));
  connector->MarkAnswered(1);
  connector->Respond(1, 8, "");
  EXPECT_TRUE(log.Has("Sending Response: {\"id\":1, \"status\":8}\n"));
}

TEST_F(LinkSendTest, AnsweredRequestsNeverExpire) {
  connector->HandleMessage(R"({"id":1,"type":1,"code":"a"})");
  connector->HandleMessage(R"({"id":2,"type":1,"code":"b"})");
  auto first = connector->PopCommand();
  ASSERT_TRUE(first);
  connector->Respond(first->id, 3, "effect could not be applied");  // answered, not yet marked
  clock.AdvanceMs(20000);
  connector->RunTimerPass();
  connector->MarkAnswered(first->id);
  EXPECT_EQ(log.Count("{\"id\":1, \"status\":"), 1u);
  EXPECT_EQ(log.Count("Sending Response: {\"id\":2, \"status\":1}\n"), 1u);
}

TEST_F(LinkSendTest, ExpiryAnswersGoOutOnTheLink) {
  ASSERT_TRUE(Link());
  service.Send("{\"id\":31,\"type\":1,\"code\":\"x\"}\0"s);
  ASSERT_TRUE(testing_support::WaitUntil([&] { return connector->QueuedCount() == 1; }));
  clock.AdvanceMs(15001);
  // The timer thread's own pass, every 500 ms.
  EXPECT_EQ(service.ReadMessages(1, 3s), std::vector<std::string>{R"({"id":31, "status":1})"});
  EXPECT_EQ(connector->QueuedCount(), 0);
}

}  // namespace
