// The stream's feed on both builds over real TCP: off by default (no socket),
// and with Feed=1 the page, its data and every change of a timed effect that
// the app started, through a loading screen to its end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/http_client.hpp"
#include "support/service_port.hpp"
#include "support/stormbell_sim_run.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::HttpBody;
using testing_support::HttpStatus;
using testing_support::StormbellSimRun;
using testing_support::TestbedRun;

// Runs one scenario for each available build, with a simulated app on one side and a testbed game
// on the other, and watches the feed between them over HTTP. A first run without settings checks
// that nothing listens; a second, with the feed switched on, reads the page, the state and a live
// event stream while one effect starts, pauses, resumes and ends. The stream has to be open before
// the effect is requested, since its events are the evidence for every later step.
class FeedE2E : public ::testing::TestWithParam<Build> {};

TEST_P(FeedE2E, OffByDefaultThenThePageItsDataAndEveryChange) {
  {
    // The braces end this run's simulator and game before the second pair is created.
    StormbellSimRun sim;
    ASSERT_TRUE(sim.Start()) << sim.Stderr();
    TestbedRun game(GetParam());
    ASSERT_TRUE(game.Start()) << game.Stderr();
    ASSERT_TRUE(sim.WaitConnected(40s)) << game.Log();
    testing_support::HttpConnection probe;
    EXPECT_FALSE(probe.Connect(33945)) << "no feed unless asked for";
    EXPECT_EQ(game.Log().find("feed:"), std::string::npos);
    EXPECT_EQ(game.Quit(), 0);
  }

  const int port = testing_support::FreeLoopbackPort();
  StormbellSimRun sim;
  ASSERT_TRUE(sim.Start()) << sim.Stderr();
  TestbedRun game(GetParam());
  game.AddFile("Stormbell.ini", "Feed=1\r\nFeedPort=" + std::to_string(port) + "\r\n");
  ASSERT_TRUE(game.Start()) << game.Stderr();
  // The log line shows that the feed is up on the chosen port, so the requests below don't race
  // its start.
  ASSERT_TRUE(game.WaitForLog("feed: serving http://127.0.0.1:" + std::to_string(port) + "/", 30s)) << game.Log();
  ASSERT_TRUE(sim.WaitReady(40s)) << sim.Transcript();

  const std::string page = testing_support::HttpGet(port, "/");
  EXPECT_EQ(HttpStatus(page), 200) << page;
  EXPECT_NE(page.find("<title>Stormbell effects</title>"), std::string::npos);
  EXPECT_EQ(HttpStatus(testing_support::HttpGet(port, "/state", "evil.example:" + std::to_string(port))), 403);

  testing_support::HttpConnection events;
  ASSERT_TRUE(events.Connect(port));
  // Sent by hand on a connection that stays open, because the reads below follow this one response
  // as it grows. Waiting for the first state event shows that the stream is live before anything
  // changes.
  events.Send("GET /events HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n");
  ASSERT_TRUE(events.ReadUntil("event: state", 10s)) << events.Received();

  // In a raw string the backslashes are literal: they escape the inner quotes within the command's
  // quoted viewer argument.
  const std::string hostile = R"(<img src=x onerror=\"document.title='owned'\">)";
  const auto sent = std::chrono::steady_clock::now();
  const auto id = sim.Request("start invulnerable --duration 6000 --viewer \"" + hostile + "\"");
  ASSERT_TRUE(id);
  ASSERT_TRUE(events.ReadUntil("event: start", 10s)) << events.Received();
  // Within a worker cycle or two of the request; a busy machine gets a second.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1s);
  const std::string state = HttpBody(testing_support::HttpGet(port, "/state"));
  EXPECT_NE(state.find("\"id\":" + std::to_string(*id) + ",\"code\":\"invulnerable\",\"label\":\"Invincibility\","
                       R"("viewer":"\u003cimg src=x onerror=\"document.title='owned'\"\u003e","remainingMs":)"),
            std::string::npos)
      << state;
  EXPECT_EQ(state.find("<img"), std::string::npos) << state;

  // The load has to begin within the effect's 6000 ms, or there is nothing left to pause.
  ASSERT_EQ(game.Command("load 1500"), "ok");
  EXPECT_TRUE(events.ReadUntil("event: pause", 10s)) << events.Received();
  EXPECT_TRUE(events.ReadUntil("event: resume", 20s)) << events.Received();
  EXPECT_TRUE(events.ReadUntil("event: end", 20s)) << events.Received();
  EXPECT_TRUE(sim.WaitFor("report id=" + std::to_string(*id) + " status=8", 20s)) << sim.Transcript();

  EXPECT_EQ(game.Quit(), 0);
  EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();
}

INSTANTIATE_TEST_SUITE_P(, FeedE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
