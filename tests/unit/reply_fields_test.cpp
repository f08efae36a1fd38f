// The key=value words of the stand-in game's state line and console replies,
// as the tests and the demo read them.
#include "testbed/reply_fields.hpp"

#include <gtest/gtest.h>

namespace {

using testbed::Fields;

// The word "ok" has to come first and stand whole: "okay hp=1" and " ok hp=1" give an empty map,
// and so does the error reply, although it holds x=1.
TEST(ReplyFields, OnlyOkRepliesHaveFieldsAndOtherWordsArePassedOver) {
  struct Case {
    const char* reply;
    Fields fields;
  };
  // Spaces, even doubled, and tabs separate words. The first '=' splits a word, so key=v=w keeps
  // "v=w"; a repeated key keeps its last value.
  const Case cases[] = {
      {"ok visible=1 size=460x33", {{"visible", "1"}, {"size", "460x33"}}},
      {"ok", {}},
      {"ok  hp=500\tplayer away=", {{"hp", "500"}, {"away", ""}}},
      {"ok a=1 a=2", {{"a", "2"}}},
      {"ok key=v=w", {{"key", "v=w"}}},
      {"error: usage: state x=1", {}},
      {"okay hp=1", {}},
      {" ok hp=1", {}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    EXPECT_EQ(testbed::ParseReplyFields(c.reply), c.fields);
  }
  // The world's state line has no "ok".
  EXPECT_EQ(testbed::ParseFields("hp=500 souls=1000 label"), (Fields{{"hp", "500"}, {"souls", "1000"}}));
}

TEST(ReplyFields, TypedFieldsAreWholeNumbersOrNothing) {
  const Fields f = testbed::ParseReplyFields(
      "ok x=-8 y=120 bad=12x size=460x33 origin=-8,120 cut=460x far=99999999999x1 empty=");
  // An empty value is present and differs from a missing key, though as a number both give
  // nothing.
  EXPECT_EQ(testbed::FieldText(f, "empty"), "");
  EXPECT_EQ(testbed::FieldText(f, "missing"), std::nullopt);
  EXPECT_EQ(testbed::FieldNumber(f, "x"), -8);
  EXPECT_EQ(testbed::FieldNumber(f, "y"), 120);
  for (const char* key : {"bad", "size", "empty", "missing"}) EXPECT_EQ(testbed::FieldNumber(f, key), std::nullopt) << key;
  EXPECT_EQ(testbed::FieldPair(f, "size", 'x'), std::pair(460, 33));
  EXPECT_EQ(testbed::FieldPair(f, "origin", ','), std::pair(-8, 120));
  EXPECT_EQ(testbed::FieldPair(f, "origin", 'x'), std::nullopt);
  // Both halves must be whole numbers: "460x" lacks its second, and 99999999999 in far exceeds a
  // 32-bit int.
  for (const char* key : {"cut", "far", "bad", "empty", "missing"}) {
    EXPECT_EQ(testbed::FieldPair(f, key, 'x'), std::nullopt) << key;
  }
}

}  // namespace
