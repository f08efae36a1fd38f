// Reading the service's requests: the key-search rules and what HandleMessage
// makes of each message.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "link/connector.hpp"
#include "link/inbound.hpp"
#include "support/log_capture.hpp"

namespace {

using service::Command;
using service::Connector;
using namespace std::string_literals;

// Keys are found by a plain text search, not a JSON parser, so these rows fix what counts as a
// match. An empty result stands both for a key that was not found and for one without a value, so
// a caller can't tell the two apart.
TEST(LinkInbound, GetJsonValueFollowsTheKeySearchRules) {
  struct Case {
    std::string json, key;
    // Chooses between the last and the first qualifying match: with a type of 1 outside and 5
    // inside "effect", true gives 5 and false gives 1.
    bool takeLast;
    std::string expected;
  };
  // The inputs are raw strings, so their backslashes reach the search as they are, while an
  // expected "a\"b" is an ordinary literal of three characters. The last row asks for "cod" and
  // finds nothing, because a key has to match up to its closing quote.
  const Case cases[] = {
      {R"({"type":1})", "type", true, "1"},
      {R"({"type" :1})", "type", true, ""},                          // blank before the colon: no match
      {R"({ "type":  7 , "id":2})", "type", true, "7"},              // blanks around are fine
      {R"("type":1,"x":2})", "type", false, ""},                     // at the start of the text: does not qualify
      {R"({"x":"a","type":1})", "type", false, "1"},
      {R"({"a":"type":9,"type":1})", "type", false, "1"},            // preceded by a colon: does not qualify
      {R"({"type":1,"effect":{"type":5}})", "type", true, "5"},      // nesting is not tracked: last wins
      {R"({"type":1,"effect":{"type":5}})", "type", false, "1"},
      {R"({"code":"a\"b"})", "code", false, "a\"b"},                 // quoted: unescaped
      {R"({"code":"a\nb"})", "code", false, "anb"},                  // backslash-n is the letter n
      {R"({"code":"a\u0041"})", "code", false, "au0041"},
      {R"({"code":" x "})", "code", false, " x "},                   // quoted values are not trimmed
      {R"({"code":abc def })", "code", false, "abc def"},            // bare values are trimmed
      {R"({"code":[1,2]})", "code", false, "[1"},                    // cut at the first comma
      {R"({"code":{"a":1}})", "code", false, "{\"a\":1"},            // cut at the first closing brace
      {R"({"code":"open)", "code", false, "open"},                    // no closing quote: to the end
      {R"({"code":   )", "code", false, ""},
      {R"({"code":"x"})", "cod", false, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service::GetJsonValue(c.json, c.key, c.takeLast), c.expected) << c.json << " key " << c.key;
  }
}

// Blanks before the number are skipped, but anything left after the digits makes the parse fail,
// which is why "12 " and "1.5" are refused. The rows at both ends of the 32-bit range have a
// neighbour one step outside it.
TEST(LinkInbound, TryParseIntAcceptsOnlyAWholeSigned32BitNumber) {
  struct Case {
    std::string text;
    std::optional<std::int32_t> expected;
  };
  const Case cases[] = {
      {"12", 12},           {" 12", 12},          {"\t\n\v\f\r7", 7}, {"+5", 5},
      {"-2147483648", INT32_MIN}, {"2147483647", INT32_MAX}, {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"12 ", std::nullopt}, {"1.5", std::nullopt}, {"", std::nullopt}, {"-", std::nullopt},
      {"0x10", std::nullopt}, {"abc", std::nullopt}, {"+ 5", std::nullopt},
  };
  for (const Case& c : cases) {
    // No row expects -77, so finding it afterwards shows that a failed parse did not write to the
    // output.
    std::int32_t value = -77;
    bool ok = service::TryParseInt(c.text, value);
    EXPECT_EQ(ok, c.expected.has_value()) << "'" << c.text << "'";
    EXPECT_EQ(value, c.expected.value_or(-77)) << "'" << c.text << "' (left alone on failure)";
  }
}

// Both functions run on every row, so an empty column is a check too: a message with just viewers
// must give no parameters, and the other way round.
TEST(LinkInbound, ParametersAndViewerFallbacks) {
  struct Case {
    std::string json, parameters, viewer;
  };
  // An array gives its first element, and an object gives its "value" if that is quoted, so 5
  // gives nothing. Without "parameters", the text after the first underscore of a colorstore or
  // ccolorstore code is used: "ccolorstore_a_b" gives "a_b", with the second underscore kept. A
  // plain "viewer" wins over the "viewers" list.
  const Case cases[] = {
      {R"({"parameters":["red", "blue"]})", "red", ""},
      {R"({"parameters":[ 42 ]})", "42", ""},
      {R"({"parameters":[]})", "", ""},
      {R"({"parameters":{"name":"c","value":"blue"}})", "blue", ""},
      {R"({"parameters":{"name":"c","value":5}})", "", ""},
      {R"({"parameters":"blue"})", "", ""},
      {R"({"code":"colorstore_00ff00"})", "00ff00", ""},
      {R"({"code":"ccolorstore_a_b"})", "a_b", ""},
      {R"({"code":"colorstore"})", "", ""},
      {R"({"code":"xcolorstore_1"})", "", ""},
      {R"({"viewer":"ann","viewers":[{"name":"bo"}]})", "", "ann"},
      {R"({"viewers":[{"id":"u1","name":"bo"}]})", "", "bo"},
      {R"({"viewers":[{"name": "bo"}]})", "", ""},                   // no blank allowed in the pattern
      {R"({"viewers":[{"name":"bo)", "", ""},                         // no closing quote
      {R"({"viewers":[{"name":"b\"o"}]})", "", "b\\"},                // no unescaping
  };
  for (const Case& c : cases) {
    EXPECT_EQ(service::GetParameters(c.json), c.parameters) << c.json;
    EXPECT_EQ(service::GetViewer(c.json), c.viewer) << c.json;
  }
  // Leading blanks are skipped, the escaped backslash becomes one, and reading stops at the
  // closing quote, so " rest" is left out. If the first character that isn't blank is no quote, as
  // in the next check, the result is empty.
  EXPECT_EQ(service::ReadQuotedString("  \"a\\\\b\" rest", 0), "a\\b");
  EXPECT_EQ(service::ReadQuotedString("x\"a\"", 0), "");
  EXPECT_EQ(service::ReadQuotedString("\"ab\\", 0), "ab\\");  // a backslash at the very end is kept
}

// A Connector without a socket: what HandleMessage queues or skips.
class HandleMessageTest : public ::testing::Test {
 protected:
  // Returns null when the message queued nothing. The caller must start with an empty queue, or
  // the command popped may belong to an earlier message.
  std::shared_ptr<Command> Queued(const std::string& message) {
    connector.HandleMessage(message);
    return connector.PopCommand();
  }
  // Declared before the connector so that it is built first and destroyed last, and is there for
  // the connector's whole life.
  testing_support::LogCapture log;
  Connector connector;
};

TEST_F(HandleMessageTest, EffectRequestsBecomeCommands) {
  auto c = Queued(R"({"id":5,"code":"hp1","type":1,"viewer":"ann","duration":0})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 5u);
  EXPECT_EQ(c->code, "hp1");
  EXPECT_EQ(c->viewer, "ann");
  EXPECT_EQ(c->parameters, "");
  EXPECT_EQ(c->type, 1u);
  EXPECT_EQ(c->duration, 0);
  EXPECT_EQ(c->quantity, 1);

  // Numbers may also arrive as quoted text. The refused duration still yields a command, with 0 in
  // its place and the flag set.
  c = Queued(R"({"id":"8","type":"0","code":"soulsadd","quantity":"3","duration":"-100"})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 8u);
  EXPECT_EQ(c->type, 0u);
  EXPECT_EQ(c->quantity, 3);
  EXPECT_EQ(c->duration, 0);
  EXPECT_TRUE(c->durationMalformed);

  // A duration is whole milliseconds from 0 to 2147483647; anything else is
  // kept as malformed, with its text, for dispatch to refuse.
  const struct {
    const char* json;  // what follows "duration": (nothing: no duration at all)
    // Holds 0 for a malformed duration as well as for a real 0 or a missing one, so the flag has
    // to be read along with it.
    std::int32_t duration;
    bool malformed;
    const char* text;
  } durations[] = {
      {nullptr, 0, false, ""},           {"0", 0, false, ""},
      {"5000", 5000, false, ""},         {R"("5000")", 5000, false, ""},
      {"2147483647", 2147483647, false, ""}, {"null", 0, false, ""},
      {"-100", 0, true, "-100"},         {"5000.5", 0, true, "5000.5"},
      {"1e4", 0, true, "1e4"},           {"2147483648", 0, true, "2147483648"},
      {R"("5000 ")", 0, true, "5000 "},  {R"("a
b")", 0, true, "a?b"},
  };
  for (const auto& d : durations) {
    // The null pointer leaves the field out altogether, which differs from the row holding the
    // JSON word null. It has to be tested first, since appending a null pointer to a std::string
    // is undefined.
    const std::string json = d.json ? std::string(",\"duration\":") + d.json : std::string();
    c = Queued(R"({"id":9,"type":1,"code":"invulnerable")" + json + "}");
    ASSERT_TRUE(c) << json;
    EXPECT_EQ(c->duration, d.duration) << json;
    EXPECT_EQ(c->durationMalformed, d.malformed) << json;
    EXPECT_EQ(c->durationText, d.text) << json;
  }

  // Unlike a bad duration, a quantity that is zero, negative or not a whole number is replaced by
  // 1.
  for (const char* quantity : {"0", "-4", "\"x\"", "1.5"}) {
    c = Queued(std::string(R"({"id":9,"type":1,"code":"x","quantity":)") + quantity + "}");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->quantity, 1) << quantity;
  }

  c = Queued(R"({"id":6,"type":2})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->code, "stopall");
  EXPECT_EQ(c->type, 2u);

  // The last "id" in the text counts, so the viewer's "u1" does no harm while the request's own id
  // follows it. With the order reversed the message is refused as "invalid id", as the next test
  // shows.
  c = Queued(R"({"type":1,"viewers":[{"id":"u1","name":"bo"}],"id":4,"code":"colorstore_ff8000"})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 4u);
  EXPECT_EQ(c->viewer, "bo");
  EXPECT_EQ(c->parameters, "ff8000");

  // The largest id that is accepted; 2147483648 is refused in the next test.
  c = Queued(R"({"id":2147483647,"type":1,"code":"a\"b"})");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, 2147483647u);
  EXPECT_EQ(c->code, "a\"b");

  std::string text = log.Text();
  EXPECT_NE(text.find("[VERB] Received command: hp1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[VERB] Received command: \n"), std::string::npos) << "the stop, before stopall";
  EXPECT_NE(text.find("[VERB] Received command: colorstore_ff8000 (params: ff8000)\n"), std::string::npos);
  // One line for each command queued above: 12 from the durations, 4 from the quantities and 5
  // single messages. Adding a row to either table changes this number.
  EXPECT_EQ(log.Count("[VERB] Adding command to queue\n"), 21u);
}

TEST_F(HandleMessageTest, BadMessagesAreSkippedWithTheirReason) {
  struct Case {
    std::string message, reason;
  };
  // "hello" has neither field and is reported as "invalid type", so the type is judged before the
  // id. A nested "type":5 hides the outer 1, because the last match wins here too.
  const Case cases[] = {
      {R"({"id":-1,"type":1,"code":"x"})", "invalid id"},
      {R"({"id":1.5,"type":1,"code":"x"})", "invalid id"},
      {R"({"id":2147483648,"type":1,"code":"x"})", "invalid id"},
      {R"({"type":1, "id" : 4, "code":"x"})", "invalid id"},
      {R"({"id":4,"viewers":[{"id":"u1","name":"bo"}],"type":1,"code":"x"})", "invalid id"},
      {R"({"id":3,"code":"x"})", "invalid type"},
      {"hello", "invalid type"},
      {R"({"id":3,"type":7})", "unsupported request type"},
      {R"({"id":3,"type":-1})", "unsupported request type"},
      {R"({"id":3,"type":1,"code":"x","effect":{"type":5}})", "unsupported request type"},
  };
  for (const Case& c : cases) {
    connector.HandleMessage(c.message);
    EXPECT_TRUE(log.Has("[VERB] [Stormbell] Skipped TCP message (" + c.reason + "): " + c.message + "\n"))
        << c.message << "\n" << log.Text();
  }
  // Accepted and ignored, or answered elsewhere: no trace, nothing queued.
  for (const char* quiet : {R"({"id":1,"type":224})", R"({"id":1,"type":255})", R"({"id":1,"type":252})",
                            R"({"id":1,"type":240})"}) {
    connector.HandleMessage(quiet);
  }
  EXPECT_EQ(connector.QueuedCount(), 0);
  // Equal to the number of rows, so the quiet messages added no line. This has to come before the
  // long message below, which logs another skip.
  EXPECT_EQ(log.Count("Skipped TCP message"), std::size(cases));

  // The text is 24 + 200 + 2 = 226 bytes long, so the log line shows its first 160 and three dots.
  std::string longMessage = R"({"id":3,"type":9,"pad":")" + std::string(200, 'p') + "\"}";
  connector.HandleMessage(longMessage);
  EXPECT_TRUE(log.Has("(unsupported request type): " + longMessage.substr(0, 160) + "...\n"));

  // A byte that is not UTF-8 shows as an escape, and the cut at 160 bytes
  // never splits a character: the skipped message still gets its line.
  const std::string badByte = "{\"id\":3,\"type\":9,\"viewer\":\"Zo\xEB\"}";
  connector.HandleMessage(badByte);
  EXPECT_TRUE(log.Has("(unsupported request type): {\"id\":3,\"type\":9,\"viewer\":\"Zo\\xEB\"}\n")) << log.Text();
  // The opening is 24 bytes, so the head is 24 + 135 = 159 bytes and the three-byte dash would
  // take bytes 160 to 162. Cutting at 160 would leave a third of it, so the line stops after the
  // head.
  const std::string head = R"({"id":3,"type":9,"pad":")" + std::string(159 - 24, 'p');
  connector.HandleMessage(head + "\xE2\x80\x94\"}");
  EXPECT_TRUE(log.Has("(unsupported request type): " + head + "...\n")) << log.Text();
  EXPECT_FALSE(log.Has("Run error")) << log.Text();
}

TEST_F(HandleMessageTest, TextThatIsNotUtf8FailsOnlyItsOwnMessage) {
  // Framed together, as one read: the bad ones in the middle are answered
  // (status 1) and not queued; the others come through.
  std::string batch = "{\"id\":1,\"type\":1,\"code\":\"a\"}\0"s + "{\"id\":2,\"type\":1,\"code\":\"\xC3\x28\"}\0"s +
                      "{\"id\":3,\"type\":1,\"code\":\"c\",\"viewer\":\"\xE9\"}\0"s +
                      "{\"id\":4,\"type\":1,\"code\":\"\xC3\xA9\"}\0"s;
  // The s suffix on the literals keeps their zero bytes, and size() counts them, so the four
  // terminators reach the framing. In id 2 the byte C3 lacks its continuation byte, in id 3 E9 is
  // followed by a quote, and in id 4 C3 A9 is a complete character.
  connector.HandleReceived(batch.data(), batch.size());
  std::vector<std::uint32_t> ids;
  while (auto c = connector.PopCommand()) ids.push_back(c->id);
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(log.Count("Sending Response: {\"id\":2, \"status\":1,\"message\":\"code: not UTF-8\"}\n"), 1u);
  EXPECT_EQ(log.Count("Sending Response: {\"id\":3, \"status\":1,\"message\":\"viewer: not UTF-8\"}\n"), 1u);
  EXPECT_FALSE(log.Has("Run error")) << log.Text();
  // The log keeps UTF-8 as it is.
  EXPECT_TRUE(log.Has("Received command: \xC3\xA9\n"));
}

TEST_F(HandleMessageTest, StateRequestsAndQueueOrder) {
  // A value none of the requests carries, to show that a failed take leaves the output alone.
  std::uint32_t id = 99;
  EXPECT_FALSE(connector.TakeStateRequest(id));
  EXPECT_EQ(id, 99u);
  // One request is kept at a time: 5 overwrites 3, and taking it clears it, so the take after that
  // fails.
  connector.HandleMessage(R"({"id":3,"type":253})");
  connector.HandleMessage(R"({"id":5,"type":253})");
  EXPECT_TRUE(connector.TakeStateRequest(id));
  EXPECT_EQ(id, 5u);
  EXPECT_FALSE(connector.TakeStateRequest(id));
  // A bad id does not discard a state request as it does an effect request; the id is reported as
  // 0.
  connector.HandleMessage(R"({"type":253,"id":-4})");
  EXPECT_TRUE(connector.TakeStateRequest(id));
  EXPECT_EQ(id, 0u);

  // Commands come out by ascending id, not by arrival: 9 goes in first but 4 is popped first. A
  // second command with id 4 takes the place of the first, which leaves two queued instead of
  // three.
  connector.HandleMessage(R"({"id":9,"type":1,"code":"nine"})");
  connector.HandleMessage(R"({"id":4,"type":1,"code":"four"})");
  connector.HandleMessage(R"({"id":4,"type":1,"code":"four again"})");  // replaces the queued one
  EXPECT_EQ(connector.QueuedCount(), 2);
  auto first = connector.PopCommand();
  auto second = connector.PopCommand();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->code, "four again");
  EXPECT_EQ(second->code, "nine");
  // Popping an empty queue gives null, which is what ends the draining loop in the test above.
  EXPECT_FALSE(connector.PopCommand());
  EXPECT_EQ(connector.QueuedCount(), 0);
}

}  // namespace
