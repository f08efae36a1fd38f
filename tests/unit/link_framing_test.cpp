// Cutting the service's byte stream into messages.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "link/framer.hpp"
#include "support/reference_framing.hpp"

namespace {

using Messages = std::vector<std::string>;
using namespace std::string_literals;

Messages Extract(service::Framer& framer, const std::string& bytes) { return framer.Feed(bytes).messages; }

TEST(LinkFraming, OneReadGivesItsMessagesInStreamOrder) {
  struct Case {
    std::string bytes;
    Messages expected;
  };
  const Case cases[] = {
      {"{\"type\":240,\"id\":1}\0{\"type\":240,\"id\":2}\0"s, {R"({"type":240,"id":1})", R"({"type":240,"id":2})"}},
      {R"({"a":1}{"b":2})", {R"({"a":1})", R"({"b":2})"}},              // bare objects, no terminator
      {R"(xx{"a":1})", {R"({"a":1})"}},                                  // bytes before "{" dropped
      {R"({"a":"}{"})", {R"({"a":"}{"})"}},                              // braces inside a string
      {R"({"a":"\"}"})", {R"({"a":"\"}"})"}},                            // an escaped quote stays in the string
      {R"({"a":"\\"}x)", {R"({"a":"\\"})"}},                             // an escaped backslash does not escape the quote
      {"hello\0"s, {"hello"}},                                           // any bytes before a 0x00 are a message
      {"\0"s, {}},                                                       // a lone 0x00 is none
      {"\0\0{\"a\":1}\0"s, {R"({"a":1})"}},
      // Two objects before one terminator are two messages, as without it:
      // never one message with the fields of both.
      {"{\"id\":1,\"code\":\"kill\"}{\"id\":2,\"code\":\"hp1\"}\0"s,
       {R"({"id":1,"code":"kill"})", R"({"id":2,"code":"hp1"})"}},
      {"xx{\"a\":1}\0"s, {R"({"a":1})"}},                                // bytes before "{" dropped, terminated too
      {"{\"a\":1} tail\0"s, {R"({"a":1})", " tail"}},                     // loose bytes after an object: a message of their own
      {"{\"a\":1\0{\"b\":2}"s, {R"({"a":1)", R"({"b":2})"}},              // a terminator ends an object left open
      {"junk\0{\"c\":3}"s, {"junk", R"({"c":3})"}},
      {R"({"a":{"b":1}})", {R"({"a":{"b":1}})"}},
  };
  for (const Case& c : cases) {
    service::Framer connector;
    EXPECT_EQ(Extract(connector, c.bytes), c.expected) << c.bytes;
  }
}

TEST(LinkFraming, IncompleteObjectWaitsForItsClosingBrace) {
  service::Framer connector;
  EXPECT_TRUE(Extract(connector, R"({"a":{"b":1})").empty());
  EXPECT_TRUE(Extract(connector, " ").empty());
  EXPECT_EQ(Extract(connector, "}"), Messages{R"({"a":{"b":1} })"});
  // A complete object taken before its terminator: the terminator adds nothing later.
  EXPECT_TRUE(Extract(connector, "\0"s).empty());
  EXPECT_EQ(Extract(connector, "\0{\"x\":2}\0"s), Messages{R"({"x":2})"});
}

TEST(LinkFraming, MessageSplitAtAnyByteComesOutOnceWithItsClosingBrace) {
  const std::string message = R"({"id":12,"type":1,"code":"a\"}{b","viewer":"x"})";
  for (bool terminated : {false, true}) {
    const std::string stream = terminated ? message + '\0' : message;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
      service::Framer connector;
      Messages first = Extract(connector, stream.substr(0, cut));
      Messages second = Extract(connector, stream.substr(cut));
      Messages all = first;
      all.insert(all.end(), second.begin(), second.end());
      ASSERT_EQ(all, Messages{message}) << "cut at " << cut << (terminated ? " (terminated)" : "");
      // The read that brings the closing brace yields it.
      EXPECT_EQ(second.size(), cut < message.size() ? 1u : 0u) << "cut at " << cut;
    }
  }
}

TEST(LinkFraming, ManyMessagesAcrossReadsOfEverySize) {
  std::string stream;
  Messages expected;
  for (int i = 0; i < 40; ++i) {
    std::string m = "{\"id\":" + std::to_string(i) + ",\"type\":1,\"code\":\"c" + std::to_string(i) + "\"}";
    expected.push_back(m);
    stream += m + '\0';
  }
  for (std::size_t chunk : {1u, 2u, 3u, 7u, 64u, 8192u}) {
    service::Framer connector;
    Messages got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      Messages part = Extract(connector, stream.substr(at, chunk));
      got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, expected) << "reads of " << chunk;
  }
}

// Random streams of the bytes that matter to framing, cut into random reads:
// the same messages as the plain rules that rescan the whole buffer.
TEST(LinkFraming, AgreesWithThePlainRulesOnRandomStreams) {
  const char alphabet[] = {'{', '}', '"', '\\', '\0', 'a', ' ', ':'};
  std::mt19937 random(12);
  for (int round = 0; round < 2000; ++round) {
    std::string stream(std::uniform_int_distribution<int>(0, 120)(random), ' ');
    for (char& c : stream) c = alphabet[std::uniform_int_distribution<int>(0, sizeof alphabet - 1)(random)];
    service::Framer framer;
    testing_support::ReferenceFraming reference;
    for (std::size_t at = 0; at < stream.size();) {
      std::size_t length = std::uniform_int_distribution<std::size_t>(1, 16)(random);
      std::string read = stream.substr(at, length);
      at += read.size();
      ASSERT_EQ(framer.Feed(read).messages, reference.Feed(read)) << "round " << round;
    }
  }
}

// The cap, at 64 bytes here: a longer message is skipped whole, up to its
// terminator or the end of its object, and what follows it comes through.
TEST(LinkFraming, MessagesOverTheCapAreSkippedWhole) {
  const std::string big(100, 'x');
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    Messages expected;
    int oversized;
  };
  const Case cases[] = {
      {"terminated, in one read", {big + "\0{\"a\":1}\0"s}, {R"({"a":1})"}, 1},
      {"unterminated object, then its terminator",
       {"{\"pad\":\"" + big, big, "\"}{\"b\":2}"},
       {R"({"b":2})"},
       1},
      {"object over the cap ends at its brace; the next message shares the read",
       {"{\"pad\":\"" + big, big + "\"}{\"f\":6}\0"s},
       {R"({"f":6})"},
       1},
      {"object left open, a terminator ends it", {"{\"pad\":\"" + big, "{\0{\"c\":3}\0"s}, {R"({"c":3})"}, 1},
      {"braces inside the skipped string do not end it",
       {"{\"pad\":\"" + big, "}}{\"", "}\"} {\"d\":4}"},
       {R"({"d":4})"},
       1},
      {"loose bytes over the cap are no message until a terminator ends them", {big, big, "{\"e\":5}"}, {R"({"e":5})"}, 0},
      {"loose bytes over the cap, terminated", {big, big + "\0"s}, {}, 1},
      {"exactly at the cap", {std::string(64, 'y') + "\0"s}, {std::string(64, 'y')}, 0},
  };
  for (const Case& c : cases) {
    service::Framer framer(64);
    Messages got;
    int oversized = 0;
    for (const std::string& read : c.reads) {
      service::Framed framed = framer.Feed(read);
      got.insert(got.end(), framed.messages.begin(), framed.messages.end());
      oversized += framed.oversized;
      EXPECT_LE(framer.Buffered(), 64u) << c.what;
    }
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(oversized, c.oversized) << c.what;
    EXPECT_EQ(framer.Capacity(), std::string().capacity()) << c.what << ": the memory goes back";
  }
}

// A 16 MiB object without an end, in 8 KiB reads: nothing kept past the cap,
// one skip, and the next message comes through.
TEST(LinkFraming, AnEndlessObjectKeepsNoMoreThanTheCap) {
  service::Framer framer;
  int oversized = framer.Feed(R"({"id":1,"type":1,"code":")").oversized;
  const std::string read(8192, 'a');
  std::size_t most = 0;
  for (int i = 0; i < 2048; ++i) {
    service::Framed framed = framer.Feed(read);
    EXPECT_TRUE(framed.messages.empty());
    oversized += framed.oversized;
    most = std::max(most, framer.Capacity());
  }
  EXPECT_EQ(oversized, 1);
  EXPECT_LE(most, 2 * service::kMaxMessageBytes);
  service::Framed after = framer.Feed("\0{\"id\":5,\"type\":240}\0"s);
  EXPECT_EQ(after.messages, Messages{R"({"id":5,"type":240})"});
  EXPECT_EQ(framer.Capacity(), std::string().capacity());
}

}  // namespace
