// Exactly one answer per request, whatever its id: the worker's dispatch, the
// expiry and ids that the app uses again.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "link/protocol.hpp"
#include "support/link_fixture.hpp"

namespace {

using testing_support::LinkFixture;

class LinkExactlyOnceTest : public ::testing::Test, public LinkFixture {
 protected:
  std::size_t Sent(const std::string& answer) { return log.Count("Sending Response: " + answer + "\n"); }
  // The worker's step for the next queued request, with this dispatch.
  void TakeNext(const service::Connector::Dispatch& dispatch) {
    auto command = connector->PopCommand();
    ASSERT_TRUE(command);
    connector->HandleTaken(command, dispatch);
  }
  void Answer(const std::shared_ptr<service::Command>& command) {
    connector->Respond(command->id, service::kStatusSuccess, "");
  }
};

TEST_F(LinkExactlyOnceTest, AnIdUsedAgainAfterAThrowingDispatchIsAnsweredOnce) {
  connector->HandleMessage(R"({"id":7,"type":1,"code":"hp1"})");
  EXPECT_THROW(TakeNext([](const auto&) { throw std::runtime_error("dispatch failed"); }),
               std::runtime_error);
  clock.AdvanceMs(service::kExpiryMs + 1);
  connector->RunTimerPass();
  EXPECT_EQ(Sent(R"({"id":7, "status":1})"), 1u);

  // The app starts again and counts from where it did before.
  connector->HandleMessage(R"({"id":7,"type":1,"code":"hp1"})");
  TakeNext([&](const auto& command) { return Answer(command); });
  clock.AdvanceMs(60000);
  connector->RunTimerPass();
  EXPECT_EQ(Sent(R"({"id":7, "status":0})"), 1u);
  EXPECT_EQ(Sent(R"({"id":7, "status":1})"), 1u);
}

TEST_F(LinkExactlyOnceTest, AStopArrivingWhileItsStartIsBeingAnsweredIsAnswered) {
  connector->HandleMessage(R"({"id":4,"type":1,"code":"invincible","duration":5000})");
  TakeNext([&](const auto& command) {
    // The stop under the start's id arrives while the start is being applied.
    connector->HandleMessage(R"({"id":4,"type":2,"code":"invincible"})");
    return Answer(command);
  });
  ASSERT_EQ(connector->QueuedCount(), 1);
  bool stopSeen = false;
  TakeNext([&](const auto& command) {
    stopSeen = command->type == service::kRequestStop;
    return Answer(command);
  });
  EXPECT_TRUE(stopSeen);
  EXPECT_EQ(Sent(R"({"id":4, "status":0})"), 2u);
}

TEST_F(LinkExactlyOnceTest, AStartTheExpiryAnsweredWhileTakenIsNeverApplied) {
  connector->HandleMessage(R"({"id":9,"type":1,"code":"hp1"})");
  auto command = connector->PopCommand();
  ASSERT_TRUE(command);
  clock.AdvanceMs(service::kExpiryMs + 1);
  connector->RunTimerPass();  // the worker holds it, not yet dispatched
  bool applied = false;
  connector->HandleTaken(command, [&](const auto&) { return applied = true; });
  EXPECT_FALSE(applied);
  EXPECT_EQ(log.Count("{\"id\":9, \"status\":"), 1u);

  // Once dispatch has begun, the expiry leaves the request to the worker.
  connector->HandleMessage(R"({"id":10,"type":1,"code":"hp1"})");
  TakeNext([&](const auto& taken) {
    clock.AdvanceMs(service::kExpiryMs + 1);
    connector->RunTimerPass();
    return Answer(taken);
  });
  EXPECT_EQ(Sent(R"({"id":10, "status":0})"), 1u);
  EXPECT_EQ(log.Count("{\"id\":10, \"status\":1"), 0u);
}

// A dispatch that returns without answering broke its contract: the link
// still answers, once, and says so; one that answered is left alone.
TEST_F(LinkExactlyOnceTest, DispatchWithoutAnAnswerGetsStatus3Once) {
  connector->HandleMessage(R"({"id":3,"type":1,"code":"hp1"})");
  TakeNext([](const auto&) {});
  clock.AdvanceMs(60000);
  connector->RunTimerPass();
  EXPECT_EQ(log.Count("{\"id\":3, \"status\":"), 1u);
  EXPECT_EQ(Sent(R"({"id":3, "status":3,"message":"effect could not be applied"})"), 1u);
  EXPECT_EQ(log.Count("[WARN] [Stormbell] request 3 left without an answer; answered 3\n"), 1u) << log.Text();

  // One that answered twice is sent once: the request has its answer.
  connector->HandleMessage(R"({"id":4,"type":1,"code":"hp1"})");
  TakeNext([&](const auto& command) {
    Answer(command);
    Answer(command);
  });
  EXPECT_EQ(log.Count("{\"id\":4, \"status\":"), 1u);
  EXPECT_EQ(log.Count("left without an answer"), 1u);
}

// Reports on a running effect (paused, resumed, ended) answer no request,
// even under the id of one that waits for its answer: the app may send a new
// request under the id of an effect that still runs.
TEST_F(LinkExactlyOnceTest, ReportsOnARunningEffectNeverTakeTheAnswerOfARequestWithItsId) {
  // The old effect ends before the new request's expiry (id 7), or after it (id 8).
  for (const std::uint32_t id : {7u, 8u}) {
    const bool endAfterExpiry = id == 8;
    const std::string n = std::to_string(id);
    auto message = [&](const std::string& rest) { return "{\"id\":" + n + "," + rest + "}"; };
    // Request id starts a timed effect, which runs on.
    connector->HandleMessage(message(R"("type":1,"code":"invulnerable","duration":60000)"));
    TakeNext([&](const auto& command) { connector->Respond(command->id, service::kStatusSuccess, "", 60000); });
    // A new request under the same id, whose dispatch throws.
    connector->HandleMessage(message(R"("type":1,"code":"hp1")"));
    EXPECT_THROW(TakeNext([](const auto&) { throw std::runtime_error("dispatch failed"); }), std::runtime_error);
    // The effect pauses and resumes; a stop-all (id 50) ends it.
    connector->Respond(id, service::kStatusPaused, "", 3000);
    connector->Respond(id, service::kStatusResumed, "", 3000);
    auto end = [&] {
      connector->HandleMessage(R"({"id":50,"type":2})");
      TakeNext([&](const auto& command) {
        connector->Respond(id, service::kStatusSuccess, "");
        connector->Respond(command->id, service::kStatusSuccess, "");
      });
    };
    if (!endAfterExpiry) end();
    clock.AdvanceMs(service::kExpiryMs + 1);
    connector->RunTimerPass();
    if (endAfterExpiry) end();
    clock.AdvanceMs(60000);
    connector->RunTimerPass();

    SCOPED_TRACE(endAfterExpiry ? "the end after the expiry" : "the end before the expiry");
    EXPECT_EQ(Sent(message(R"( "status":0, "timeRemaining":60000)")), 1u);
    EXPECT_EQ(Sent(message(R"( "status":6, "timeRemaining":3000)")), 1u);
    EXPECT_EQ(Sent(message(R"( "status":7, "timeRemaining":3000)")), 1u);
    EXPECT_EQ(Sent(message(R"( "status":0)")), 1u) << "the effect's end";
    EXPECT_EQ(Sent(message(R"( "status":1)")), 1u) << "the new request's expiry";
    EXPECT_EQ(log.Count("Sending Response: {\"id\":" + n + ", "), 5u) << log.Text();
  }
  EXPECT_EQ(Sent(R"({"id":50, "status":0})"), 2u);
}

}  // namespace
