// The bytes the bridge sends, their traces, and the expiry of unanswered requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/outbound.hpp"
#include "link/whole_send.hpp"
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

// A send call may take part of a message: the rest follows in further calls,
// and a message that stops part-way drops the link (the app's framing would be
// inside it).
TEST(LinkOutbound, MessagesAreSentWholeOrTheLinkGoes) {
  using service::SendOutcome;
  using service::SendStep;
  struct Case {
    const char* what;
    std::vector<SendStep> steps;
    SendOutcome outcome;
    std::size_t delivered;
  };
  const Case cases[] = {
      {"one call", {{22, false}}, SendOutcome::kSent, 22},
      {"short counts, then the rest", {{5, false}, {1, false}, {16, false}}, SendOutcome::kSent, 22},
      {"would block before any byte: lost, the link stays", {{-1, true}}, SendOutcome::kNotSent, 0},
      {"would block part-way", {{10, false}, {-1, true}}, SendOutcome::kBroken, 10},
      {"an error", {{-1, false}}, SendOutcome::kBroken, 0},
      {"an error part-way", {{21, false}, {-1, false}}, SendOutcome::kBroken, 21},
      {"a call that takes nothing", {{0, false}}, SendOutcome::kBroken, 0},
  };
  const std::string message = "{\"id\":17, \"status\":0}\0"s;
  for (const Case& c : cases) {
    std::string delivered;
    std::size_t call = 0;
    const SendOutcome outcome = service::SendWhole(message, [&](const char* data, std::size_t size) {
      SendStep step = call < c.steps.size() ? c.steps[call++] : SendStep{-1, false};
      if (step.sent > 0) delivered.append(data, std::min(size, static_cast<std::size_t>(step.sent)));
      return step;
    });
    EXPECT_EQ(outcome, c.outcome) << c.what;
    EXPECT_EQ(delivered, message.substr(0, c.delivered)) << c.what;
  }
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

TEST_F(LinkSendTest, TracesFollowLogTcpMessages) {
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
  EXPECT_EQ(text.find("Run error"), std::string::npos) << text;
}

// Once its id is read, a request with text that is not UTF-8 is answered at
// once with status 1 and what was wrong, whatever the log settings; the
// requests after it in the same read come through.
TEST_F(LinkSendTest, RequestsWithBadTextAreAnsweredAtOnce) {
  ASSERT_TRUE(Link());
  for (const char* setting : {"LogTcpMessages=off", "LogTcpMessages=on"}) {
    SCOPED_TRACE(setting);
    support::Config().apply(setting);
    service.Send("{\"id\":31,\"type\":1,\"code\":\"hp1\",\"viewer\":\"\xC0\xAF\"}\0"s  // overlong
                 "{\"id\":32,\"type\":1,\"code\":\"hp\xED\xA0\x80\"}\0"s             // a surrogate
                 "{\"id\":33,\"type\":1,\"code\":\"colorstore\",\"parameters\":[\"\xFF\"]}\0"s
                 "{\"id\":34,\"type\":2,\"viewers\":[{\"name\":\"a\xE2\x82\"}]}\0"s  // cut short
                 "{\"id\":35,\"type\":240}\0"s);
    EXPECT_EQ(service.ReadMessages(5, 2s),
              (std::vector<std::string>{R"({"id":31, "status":1,"message":"viewer: not UTF-8"})",
                                        R"({"id":32, "status":1,"message":"code: not UTF-8"})",
                                        R"({"id":33, "status":1,"message":"parameters: not UTF-8"})",
                                        R"({"id":34, "status":1,"message":"viewer: not UTF-8"})",
                                        R"({"id":35,"type":241,"status":0})"}));
    EXPECT_EQ(connector->QueuedCount(), 0);
    // Past the expiry, short of the 30 s of silence that drops the link.
    clock.AdvanceMs(20000);
    connector->RunTimerPass();
    EXPECT_TRUE(service.ReadFor(100ms).empty()) << "answered once";
  }
  support::Config().apply("LogTcpMessages=on");
}

// The queue holds at most 1024 requests and 16 MiB: beyond that a request is
// answered at once with status 1, "busy"; the queued ones wait for the worker.
TEST_F(LinkSendTest, AFullQueueTurnsRequestsAwayAtOnce) {
  // By count: 1024 small stops fit.
  for (int id = 0; id < 1100; ++id) connector->HandleMessage(R"({"type":2,"id":)" + std::to_string(id) + "}");
  EXPECT_EQ(connector->QueuedCount(), 1024);
  EXPECT_EQ(log.Count(",\"message\":\"busy\"}\n"), 76u);
  EXPECT_EQ(log.Count("Sending Response: {\"id\":1099, \"status\":1,\"message\":\"busy\"}\n"), 1u);
  ASSERT_TRUE(connector->PopCommand());  // room for one again
  connector->HandleMessage(R"({"type":2,"id":5000})");
  EXPECT_EQ(connector->QueuedCount(), 1024);
  EXPECT_FALSE(log.Has("{\"id\":5000, "));
  while (connector->PopCommand()) {
  }

  // By bytes: stops with 64 KiB viewer names fill 16 MiB long before 1024.
  const std::string viewer(64 * 1024, 'v');
  for (int id = 6000; id < 6300; ++id) {
    connector->HandleMessage(R"({"type":2,"id":)" + std::to_string(id) + R"(,"viewer":")" + viewer + "\"}");
  }
  const auto busy = static_cast<std::int32_t>(log.Count(",\"message\":\"busy\"}\n")) - 76;
  EXPECT_GT(busy, 0);
  EXPECT_EQ(connector->QueuedCount() + busy, 300);
  EXPECT_GE(connector->QueuedCount() * static_cast<std::int32_t>(viewer.size()), 15 << 20);
  EXPECT_LE(connector->QueuedCount() * static_cast<std::int32_t>(viewer.size()), 16 << 20);
}

TEST_F(LinkSendTest, UnansweredRequestsExpireAfter15000msExactlyOnce) {
  connector->HandleMessage(R"({"id":1,"type":0,"code":"a"})");
  connector->HandleMessage(R"({"id":2,"type":1,"code":"b"})");
  connector->HandleMessage(R"({"id":3,"type":2,"code":"c"})");
  clock.AdvanceMs(1000);
  connector->HandleMessage(R"({"id":4,"type":2,"code":"d"})");
  auto taken = connector->PopCommand();  // id 1, taken by the worker and not yet applied
  ASSERT_TRUE(taken);

  clock.AdvanceMs(14000);  // ids 1 to 3 are exactly 15000 ms old
  connector->RunTimerPass();
  EXPECT_FALSE(log.Has("\"status\":1}"));
  clock.AdvanceMs(1);
  connector->RunTimerPass();
  connector->RunTimerPass();
  // Stops as well as starts: a stop that waited as long is answered the same way.
  for (const char* id : {"1", "2", "3"}) {
    EXPECT_EQ(log.Count("Sending Response: {\"id\":" + std::string(id) + ", \"status\":1}\n"), 1u) << id;
  }
  EXPECT_FALSE(log.Has("{\"id\":4, \"status\":1}"));
  EXPECT_EQ(connector->QueuedCount(), 1);

  clock.AdvanceMs(1000);
  connector->RunTimerPass();
  EXPECT_EQ(log.Count("Sending Response: {\"id\":4, \"status\":1}\n"), 1u);
  EXPECT_EQ(connector->QueuedCount(), 0);

  // The worker does not apply the request it took once the expiry has answered it.
  bool applied = false;
  connector->HandleTaken(taken, [&](const auto&) { applied = true; });
  EXPECT_FALSE(applied);
  EXPECT_EQ(log.Count("{\"id\":1, \"status\":"), 1u);
  // A report on an effect under that id answers no request: it goes out.
  connector->Respond(1, 8, "");
  EXPECT_TRUE(log.Has("Sending Response: {\"id\":1, \"status\":8}\n"));
}

TEST_F(LinkSendTest, AnsweredRequestsNeverExpire) {
  connector->HandleMessage(R"({"id":1,"type":1,"code":"a"})");
  connector->HandleMessage(R"({"id":2,"type":1,"code":"b"})");
  auto first = connector->PopCommand();
  ASSERT_TRUE(first);
  connector->HandleTaken(first, [&](const auto& command) {
    connector->Respond(command->id, 3, "effect could not be applied");
    clock.AdvanceMs(20000);
    connector->RunTimerPass();  // while the worker is still in its dispatch
  });
  clock.AdvanceMs(20000);
  connector->RunTimerPass();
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
