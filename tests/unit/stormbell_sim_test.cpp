// stormbell-sim's own logic: its commands, the JSON check of what the bridge
// sends, and the bookkeeping of answers.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "stormbell-sim/commands.hpp"
#include "stormbell-sim/framing.hpp"
#include "stormbell-sim/json.hpp"
#include "stormbell-sim/options.hpp"
#include "stormbell-sim/tracker.hpp"

namespace {

using namespace std::string_literals;

// Nothing here opens a socket: lines of text, bytes and times are handed straight to the sim's
// parts, and what they return is compared. A command line goes through CommandReader::Parse, which
// gives an action holding the bytes to send and the request's kind. The tracker tests pass that
// action's outgoing part to Tracker::Sent and parsed replies to Tracker::Received, which returns
// the lines to show. The reader and the tracker both keep state between calls, so the order of
// rows and calls decides the ids and answers expected. Bad input comes back as an empty result
// with an error text, which is compared word for word.
TEST(StormbellSim, CommandsBecomeTheRequestsTheyName) {
  // One reader serves all rows, because ids and codes carry over. The first two starts get ids 1
  // and 2, so "stop 2" can fill in the code invincible, while "stop 78" knows no such start and
  // sends no code. Moving or adding a row without --id shifts the ids expected after it.
  sim::CommandReader reader;
  struct Case {
    std::string line, shown;
    sim::RequestKind kind;
  };
  const Case cases[] = {
      {"start hp1", R"({"id":1,"type":1,"code":"hp1"})", sim::RequestKind::Start},
      {R"(start invincible --viewer "Ann \"A\" Lee" --duration 10000 --quantity 2)",
       R"({"id":2,"type":1,"code":"invincible","viewer":"Ann \"A\" Lee","duration":10000,"quantity":2})",
       sim::RequestKind::Start},
      {"start big --id 2147483647", R"({"id":2147483647,"type":1,"code":"big"})", sim::RequestKind::Start},
      {"stop 2", R"({"id":2,"type":2,"code":"invincible"})", sim::RequestKind::Stop},
      {"stop 77 --code x", R"({"id":77,"type":2,"code":"x"})", sim::RequestKind::Stop},
      {"stop 78", R"({"id":78,"type":2})", sim::RequestKind::Stop},
      {"state", R"({"id":1,"type":253})", sim::RequestKind::State},  // past the largest id the bridge takes: 1 again
      {"ping --id 5", R"({"id":5,"type":240})", sim::RequestKind::Ping},
      {R"(raw {"id":40,"type":0,"code":"z"})", R"({"id":40,"type":0,"code":"z"})", sim::RequestKind::Start},
      {"raw hello there", "hello there", sim::RequestKind::Other},
      // Read as JSON, by the sim's own reader: the last of a repeated key counts,
      // numbers may be quoted; what is not JSON is no request to wait on.
      {R"(raw {"type":0,"id":"41","type":2,"code":"z"})", R"({"type":0,"id":"41","type":2,"code":"z"})",
       sim::RequestKind::Stop},
      {R"(raw {"id":42,"type":1,"code":"z",})", R"({"id":42,"type":1,"code":"z",})", sim::RequestKind::Other},
      {"raw {\"id\":44,\"type\":1,\"code\":\"\xED\xA0\x80\"}", "{\"id\":44,\"type\":1,\"code\":\"\xED\xA0\x80\"}",
       sim::RequestKind::Start},  // text that is not UTF-8: still a request the bridge must answer
      {R"(raw {"id":2147483648,"type":1,"code":"z"})", R"({"id":2147483648,"type":1,"code":"z"})",
       sim::RequestKind::Other},  // no id the app may use: no answer to wait for
      {R"(raw {"id":43,"type":252})", R"({"id":43,"type":252})", sim::RequestKind::Other},
      {"start \"a\\\\b\" --viewer \"tab\t\\\"x\\\"\" --id 60",  // the bridge takes \\ and \" apart, nothing else
       "{\"id\":60,\"type\":1,\"code\":\"a\\\\b\",\"viewer\":\"tab\t\\\"x\\\"\"}", sim::RequestKind::Start},
  };
  for (const Case& c : cases) {
    std::string error;
    auto action = reader.Parse(c.line, error);
    // Stops the test on a refused line, since the checks below dereference the action.
    ASSERT_TRUE(action) << c.line << ": " << error;
    EXPECT_EQ(action->kind, sim::Action::Kind::Send);
    EXPECT_EQ(action->outgoing.shown, c.shown) << c.line;
    // The bytes sent are the shown text plus one NUL, the terminator that ends each message. It is
    // added as a char, because appending the literal "\0" would add nothing.
    EXPECT_EQ(action->outgoing.bytes, c.shown + '\0') << c.line;
    EXPECT_EQ(action->outgoing.kind, c.kind) << c.line;
  }
  std::string error;
  auto bytes = reader.Parse(R"(bytes {"a":1}\0\x7B\\)", error);
  ASSERT_TRUE(bytes) << error;
  // The s suffix keeps the NUL in the middle; as a plain literal the expected text would end after
  // the first 7 bytes.
  EXPECT_EQ(bytes->outgoing.bytes, "{\"a\":1}\0{\\"s);
  EXPECT_FALSE(bytes->outgoing.tracked);
  auto wait = reader.Parse("wait 250", error);
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->kind, sim::Action::Kind::Wait);
  EXPECT_EQ(wait->waitMs, 250);
  // Without a number wait-ready falls back to 60000 ms, unlike wait, which refuses to go without
  // one.
  for (const auto& [line, ms] : {std::pair{"wait-ready", 60000}, std::pair{"wait-ready 1500", 1500}}) {
    auto ready = reader.Parse(line, error);
    ASSERT_TRUE(ready) << error;
    EXPECT_EQ(ready->kind, sim::Action::Kind::WaitReady);
    EXPECT_EQ(ready->waitMs, ms);
  }
}

TEST(StormbellSim, BadCommandsSayWhatIsWrong) {
  struct Case {
    std::string line, error;
  };
  // The id rows sit just outside the range at either end, -1 and 2147483648, while a duration may
  // be negative, so its message names a different lower bound.
  const Case cases[] = {
      {"start", "start needs an effect code: start CODE [--viewer NAME] [--duration MS] [--quantity N] [--id N]"},
      {"start x --duration", "--duration needs a value"},
      {"start x --duration soon", "--duration needs a whole number from -2147483648 to 2147483647, not 'soon'"},
      {"start x --id -1", "--id needs a whole number from 0 to 2147483647, not '-1'"},
      {"start x --id 2147483648", "--id needs a whole number from 0 to 2147483647, not '2147483648'"},
      {"start x --colour red", "unknown option '--colour' for start"},
      {"start x --viewer \"Ann", "unterminated quote"},
      {"stop", "stop needs the id of the start request it ends: stop ID [--code CODE]"},
      {"wait", "wait needs a number of milliseconds: wait MS"},
      {"wait-ready soon", "wait-ready takes at most a number of milliseconds: wait-ready [MS]"},
      {"wait-ready 1 2", "wait-ready takes at most a number of milliseconds: wait-ready [MS]"},
      {"bytes ab\\q", "unknown escape \\q (use \\0 \\n \\r \\t \\\\ \\xNN)"},
      {"bytes \\x4", "\\x needs two hex digits"},
      {"raw", "raw needs the text to send: raw JSON"},
      {"quit now", "quit takes no arguments"},
      {"fly", "unknown command 'fly' (try help)"},
  };
  for (const Case& c : cases) {
    // A new reader for each row, so no id or code from an earlier line can influence the error.
    sim::CommandReader reader;
    std::string error;
    EXPECT_FALSE(reader.Parse(c.line, error)) << c.line;
    EXPECT_EQ(error, c.error) << c.line;
  }
  std::string error;
  EXPECT_FALSE(sim::ParseOptions({"--port", "70000"}, error));
  EXPECT_EQ(error, "--port needs a port number from 0 to 65535 (0: any free port), not '70000'");
  EXPECT_FALSE(sim::ParseOptions({"--keepalive"}, error));
  EXPECT_EQ(error, "--keepalive needs a value");
  EXPECT_FALSE(sim::ParseOptions({"--verbose"}, error));
  EXPECT_EQ(error, "unknown option '--verbose'");
  // Arguments that are not options are collected as requests in their order, even with options
  // between them. --json takes no value, or it would swallow "state" here. Zero is accepted both
  // as port and as keep-alive.
  auto options = sim::ParseOptions({"--port", "0", "start a", "--keepalive", "0", "--json", "state"}, error);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->port, 0);
  EXPECT_EQ(options->keepaliveMs, 0);
  EXPECT_EQ(options->requests, (std::vector<std::string>{"start a", "state"}));
}

TEST(StormbellSim, FramingCheckWantsOneJsonObjectPerTerminator) {
  sim::InboundFramer framer;
  // The length is given because the text holds a NUL: 7 bytes of message, the terminator and 4
  // bytes of the next message make 12. The framer returns the whole message and keeps the rest.
  auto messages = framer.Feed("{\"a\":1}\0{\"b\"", 12);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(framer.Partial(), "{\"b\"");
  messages = framer.Feed(":2}\0", 4);
  // The kept 4 bytes and the new ones are joined into one message, and the terminator is not part
  // of it.
  EXPECT_EQ(messages, std::vector<std::string>{"{\"b\":2}"});
  struct Case {
    std::string message;
    bool ok;
  };
  const Case cases[] = {
      {R"({"id":5, "status":3,"message":"effect could not be applied"})", true},
      {R"({"id":1,"type":253,"state":-6})", true},
      {R"({"m":"\u00e9\ud83d\ude00","n":[1.5e3,-0,true,null,{}]})", true},
      {"{\"m\":\"\xC3\xA9\"}", true},
      {"", false},
      {"[1]", false},
      {R"({"id":1,})", false},
      {R"({"id":01})", false},
      {"{\"m\":\"a\nb\"}", false},        // a raw line feed inside a string
      {"{\"m\":\"\xC3\"}", false},        // cut UTF-8
      {R"({"m":"\ud800"})", false},
      {R"({"a":1} x)", false},
      {R"({"a":1}{"b":2})", false},
  };
  for (const Case& c : cases) {
    sim::JsonValue value;
    // CheckMessage returns its complaint, and an empty one means the message is good. Only that is
    // compared, not the wording.
    EXPECT_EQ(sim::CheckMessage(c.message, value).empty(), c.ok) << c.message;
  }
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. Text that does not
// parse marks the test failed and yields a default value, so the caller still has something to
// pass on.
sim::JsonValue Json(const std::string& text) {
  std::string error;
  auto value = sim::ParseJson(text, error);
  EXPECT_TRUE(value) << text << ": " << error;
  return value.value_or(sim::JsonValue{});
}

TEST(StormbellSim, TrackerCountsOneFinalAnswerPerEffectRequest) {
  sim::CommandReader reader;
  sim::Tracker tracker;
  std::string error;
  // Times are plain numbers chosen by the test, so latencies come out exact. The ASSERT leaves
  // only this lambda, not the test around it.
  auto send = [&](const std::string& line, std::int64_t ms) {
    auto action = reader.Parse(line, error);
    ASSERT_TRUE(action) << error;
    tracker.Sent(action->outgoing, ms);
  };
  auto receive = [&](const std::string& json, std::int64_t ms) { return tracker.Received(Json(json), ms); };

  send("start invincible --duration 5000", 0);  // id 1
  send("start hp1", 0);                          // id 2
  send("state", 10);                             // id 3
  EXPECT_FALSE(tracker.AllDone());
  // Latency is receive time minus send time, 120 - 0. The time remaining marks the effect as
  // running, so this answer alone does not finish request 1.
  EXPECT_EQ(receive(R"({"id":1, "status":0, "timeRemaining":5000})", 120),
            std::vector<std::string>{"answer id=1 status=0 timeRemaining=5000 latency=120ms (start invincible)"});
  // A later status 6 for an answered request is a report, neither a second answer nor the end, and
  // carries no latency.
  EXPECT_EQ(receive(R"({"id":1, "status":6, "timeRemaining":4000})", 1200),
            std::vector<std::string>{"report id=1 status=6 timeRemaining=4000"});
  EXPECT_EQ(receive(R"({"id":3,"type":253,"state":-6})", 30),
            std::vector<std::string>{"update id=3 state=-6 latency=20ms"});
  EXPECT_EQ(receive(R"({"id":2, "status":3,"message":"effect could not be applied"})", 130).at(0),
            "answer id=2 status=3 latency=130ms (start hp1)");
  EXPECT_FALSE(tracker.AllDone()) << "the timed effect still runs";
  // Status 8 ends the running effect, the last thing AllDone was waiting for.
  receive(R"({"id":1, "status":8})", 6000);
  EXPECT_TRUE(tracker.AllDone());
  EXPECT_TRUE(tracker.Unanswered().empty());

  // A second final answer, and one for a request never sent.
  EXPECT_EQ(receive(R"({"id":2, "status":1})", 15000).at(0),
            "duplicate answer id=2 status=1 (start hp1 was answered already)");
  EXPECT_EQ(receive(R"({"id":99, "status":0})", 15000).at(0),
            "unexpected answer id=99 status=0 (no request with this id)");
  EXPECT_EQ(tracker.AnsweredTwice(), std::vector<std::uint32_t>{2});
  EXPECT_EQ(tracker.Unexpected(), 1);

  // A stop answers itself and ends the effect it stops.
  send("start speed --duration 9000", 16000);  // id 4
  receive(R"({"id":4, "status":0, "timeRemaining":9000})", 16100);
  send("stop 4", 17000);
  // The stop reuses the id of its start, so 4 is unanswered again although the start had its
  // answer.
  EXPECT_EQ(tracker.Unanswered(), std::vector<std::uint32_t>{4});
  // With a stop pending, this status 0 without a time remaining is its answer and not a duplicate
  // of the start's.
  receive(R"({"id":4, "status":0})", 17050);
  EXPECT_TRUE(tracker.Unanswered().empty());
  EXPECT_TRUE(tracker.AllDone());

  // A start's answer sent again is a duplicate, never the effect's end; an
  // effect reported running and never ended is named.
  send("start slow --duration 9000", 17100);  // id 5
  receive(R"({"id":5, "status":0, "timeRemaining":9000})", 17200);
  EXPECT_EQ(receive(R"({"id":5, "status":0, "timeRemaining":9000})", 17300).at(0),
            "duplicate answer id=5 status=0 (start slow was answered already)");
  EXPECT_EQ(tracker.AnsweredTwice(), (std::vector<std::uint32_t>{2, 5}));
  EXPECT_EQ(tracker.StillRunning(), std::vector<std::uint32_t>{5});
  EXPECT_FALSE(tracker.AllDone());
  receive(R"({"id":5, "status":0})", 17400);  // a stop-all's end
  EXPECT_TRUE(tracker.StillRunning().empty());

  // The largest id the bridge takes, then the count starts again at 1.
  send("start x --id 2147483647", 18000);
  receive(R"({"id":2147483647, "status":1,"message":"unknown effect"})", 18010);
  EXPECT_TRUE(tracker.Unanswered().empty());
  send("ping", 20000);
  // Id 0 belongs to no request, so the reply yields no line and the ping, which got id 1, stays
  // open.
  EXPECT_TRUE(receive(R"({"id":0,"type":241,"status":0})", 20001).empty()) << "a keep-alive's reply";
  EXPECT_FALSE(tracker.AllDone());
  EXPECT_EQ(receive(R"({"id":1,"type":241,"status":0})", 20002), std::vector<std::string>{"reply id=1 latency=2ms"});
  EXPECT_TRUE(tracker.AllDone());

  // Two state requests within one cycle of the bridge: one update, with the
  // later id, answers both.
  send("state --id 50", 21000);
  send("state --id 51", 21001);
  // The latency counts from the later request: 21100 - 21001 is 99 ms.
  EXPECT_EQ(receive(R"({"id":51,"type":253,"state":1})", 21100),
            (std::vector<std::string>{"state request id=50 folded into update id=51",
                                      "update id=51 state=1 latency=99ms"}));
  EXPECT_TRUE(tracker.AllDone());
}

}  // namespace
