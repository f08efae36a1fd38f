// Cutting the service's byte stream into messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "link/connector.hpp"

namespace {

using Messages = std::vector<std::string>;
using namespace std::string_literals;

Messages Extract(service::Connector& connector, const std::string& bytes) {
  return connector.ExtractMessages(bytes.data(), bytes.size());
}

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
      {"{\"a\":1}{\"b\":2}\0"s, {R"({"a":1}{"b":2})"}},                   // terminated: one message, whatever it holds
      {"junk\0{\"c\":3}"s, {"junk", R"({"c":3})"}},                      // terminated ones first, then bare objects
      {R"({"a":{"b":1}})", {R"({"a":{"b":1}})"}},
  };
  for (const Case& c : cases) {
    service::Connector connector;
    EXPECT_EQ(Extract(connector, c.bytes), c.expected) << c.bytes;
  }
}

TEST(LinkFraming, IncompleteObjectWaitsForItsClosingBrace) {
  service::Connector connector;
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
      service::Connector connector;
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
    service::Connector connector;
    Messages got;
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      Messages part = Extract(connector, stream.substr(at, chunk));
      got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, expected) << "reads of " << chunk;
  }
}

}  // namespace
