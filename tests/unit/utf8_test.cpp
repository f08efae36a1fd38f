// The one UTF-8 codec: the strict reading (the link, stormbell-sim's JSON),
// the two lenient ones (the painter: one U+FFFD per malformed byte; paths: one
// per malformed sequence) and the encoders.
#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;
using platform::utf8::Malformed;

// Being a constant, it can also stand in the braces of the UTF-16 strings, where a char32_t
// variable would be a narrowing error.
constexpr char32_t R = 0xFFFD;

// One input with what each reading makes of it. The two expected texts follow different rules for
// malformed bytes; for well-formed input they are the same text in two encodings, and the test
// uses them for both rules.
struct DecodeCase {
  const char* name;
  std::string bytes;
  // The verdict of the strict reading. It is false for overlong forms, surrogates and values above
  // U+10FFFF too, though the lenient readings decode those.
  bool wellFormed;
  std::u32string eachByte;   // ToCodePoints(kOneByte)
  std::u16string sequences;  // ToUtf16(kSequence)
};

// Pairs are worked out by plain arithmetic: 0x1F3B2 less 0x10000 is 0xF3B2, whose upper bits 0x3C
// give 0xD83C and whose lower ten, 0x3B2, give 0xDFB2. Without a range check 0x110000 gives 0x400
// above 0xD800, hence 0xDC00 twice. By the sequence rule a bad continuation ends the sequence
// before that byte, so "(" survives, while a sequence cut by the end of the text swallows what is
// left: "\xE2z" becomes a single U+FFFD. Literals are split, as in "\xFE" "b", where the letter
// would otherwise count as a hex digit.
const DecodeCase kDecodeCases[] = {
    {"empty", "", true, U"", u""},
    {"ASCII with a zero", "a\0z"s, true, U"a\0z"s, u"a\0z"s},
    {"two bytes", "\xC3\xA9", true, {0xE9}, {0xE9}},
    {"three bytes", "\xE2\x82\xAC", true, {0x20AC}, {0x20AC}},
    {"four bytes: a surrogate pair", "\xF0\x9F\x8E\xB2", true, {0x1F3B2}, {0xD83C, 0xDFB2}},
    {"lowest of two bytes", "\xC2\x80", true, {0x80}, {0x80}},
    {"highest of two bytes", "\xDF\xBF", true, {0x7FF}, {0x7FF}},
    {"lowest of three bytes", "\xE0\xA0\x80", true, {0x800}, {0x800}},
    {"highest of three bytes", "\xEF\xBF\xBF", true, {0xFFFF}, {0xFFFF}},
    {"lowest of four bytes", "\xF0\x90\x80\x80", true, {0x10000}, {0xD800, 0xDC00}},
    {"highest code point", "\xF4\x8F\xBF\xBF", true, {0x10FFFF}, {0xDBFF, 0xDFFF}},
    {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB2", true, {U'a', 0xE9, 0x20AC, 0x1F3B2}, {u'a', 0xE9, 0x20AC, 0xD83C, 0xDFB2}},
    // Complete but not well formed: the lenient readings keep what the bits spell.
    {"overlong zero", "\xC0\x80", false, {0}, {0}},
    {"overlong two bytes", "\xC1\xBF", false, {0x7F}, {0x7F}},
    {"overlong slash in three bytes", "\xE0\x80\xAF", false, {0x2F}, {0x2F}},
    {"overlong in four bytes", "\xF0\x8F\xBF\xBF", false, {0xFFFF}, {0xFFFF}},
    {"high surrogate", "\xED\xA0\x80", false, {0xD800}, {0xD800}},
    {"low surrogate", "\xED\xBF\xBF", false, {0xDFFF}, {0xDFFF}},
    {"encoded pair", "\xED\xA0\xBD\xED\xB2\xA9", false, {0xD83D, 0xDCA9}, {0xD83D, 0xDCA9}},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, {0x110000}, {0xDC00, 0xDC00}},
    {"highest four-byte form", "\xF7\xBF\xBF\xBF", false, {0x1FFFFF}, {0xDFBF, 0xDFFF}},
    // Malformed: U+FFFD, one per byte or one per sequence.
    {"lone continuation", "\x80", false, {R}, {R}},
    {"bytes that never lead", "a\xFF\xFE" "b", false, {U'a', R, R, U'b'}, {u'a', R, R, u'b'}},
    {"five-byte form", "\xF8\x88\x80\x80\x80", false, {R, R, R, R, R}, {R, R, R, R, R}},
    {"missing continuation", "\xC3(", false, {R, U'('}, {R, u'('}},
    {"missing third byte", "\xE2\x82(x", false, {R, R, U'(', U'x'}, {R, u'(', u'x'}},
    {"missing fourth byte", "\xF0\x9F\x8E" "a", false, {R, R, R, U'a'}, {R, u'a'}},
    {"a lead where a continuation belongs", "\xC3\xC3\xA9", false, {R, 0xE9}, {R, 0xE9}},
    {"cut at the end", "a\xE2\x82", false, {U'a', R, R}, {u'a', R}},
    {"cut at the end takes the rest", "\xE2z", false, {R, U'z'}, {R}},
    {"lone lead at the end", "\xF0", false, {R}, {R}},
};

TEST(Utf8, DecodesStrictlyAndByBothLenientRules) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::utf8::IsWellFormed(c.bytes), c.wellFormed);
    EXPECT_EQ(platform::utf8::ToCodePoints(c.bytes, Malformed::kOneByte), c.eachByte);
    EXPECT_EQ(platform::utf8::ToUtf16(c.bytes, Malformed::kSequence), c.sequences);
    // Malformed input stops here: the rules may differ on it, and it need not encode back to its
    // bytes. "\xC0\x80" reads as 0, which is written as a single zero byte.
    if (!c.wellFormed) continue;
    // Well-formed text reads the same by both rules and encodes back to itself.
    EXPECT_EQ(platform::utf8::ToUtf16(c.bytes, Malformed::kOneByte), c.sequences);
    EXPECT_EQ(platform::utf8::ToCodePoints(c.bytes, Malformed::kSequence), c.eachByte);
    EXPECT_EQ(platform::utf8::FromUtf16(c.sequences), c.bytes);
    EXPECT_EQ(platform::utf8::FromCodePoints(c.eachByte), c.bytes);
  }
}

// DecodeAt looks only at the form of the bytes: the overlong "\xC0\x80" has no fault here,
// although IsWellFormed refuses it.
TEST(Utf8, SequenceAtAPositionTellsItsFaultAndLength) {
  using Fault = platform::utf8::Sequence::Fault;
  struct Case {
    std::string bytes;
    std::size_t at;
    Fault fault;
    // length is what the lead byte calls for, read is how many bytes were taken. For
    // "\xF0\x9F(\x80" they are 4 and 2, as reading stops before the "(".
    std::size_t length, read;
    char32_t value;
  };
  const Case cases[] = {
      {"x\xE2\x82\xAC", 1, Fault::kNone, 3, 3, 0x20AC},
      {"\xC0\x80", 0, Fault::kNone, 2, 2, 0},
      {"\xBF", 0, Fault::kBadLead, 1, 1, R},
      {"\xF0\x9F\x8E", 0, Fault::kCut, 4, 3, R},
      {"\xF0\x9F(\x80", 0, Fault::kBadContinuation, 4, 2, R},
  };
  for (const Case& c : cases) {
    // Printed in escaped form, since the bytes are often not valid text.
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    platform::utf8::Sequence s = platform::utf8::DecodeAt(c.bytes, c.at);
    EXPECT_EQ(s.fault, c.fault);
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.read, c.read);
    EXPECT_EQ(s.value, c.value);
  }
}

// The values sit on both sides of each change of length: 7 bits fit one byte, 11 two, 16 three and
// 21 four. 0x1FFFFF is therefore the last that four bytes can hold, and it is encoded although it
// lies beyond U+10FFFF.
TEST(Utf8, EncodesEveryLengthByTheBits) {
  struct Case {
    char32_t value;
    std::string bytes;
    std::u16string units;
  };
  const Case cases[] = {
      {0, "\0"s, u"\0"s},
      {0x7F, "\x7F", {0x7F}},
      {0x80, "\xC2\x80", {0x80}},
      {0x7FF, "\xDF\xBF", {0x7FF}},
      {0x800, "\xE0\xA0\x80", {0x800}},
      {0xD800, "\xED\xA0\x80", {0xD800}},  // a surrogate as a value is written as it is
      {0xFFFF, "\xEF\xBF\xBF", {0xFFFF}},
      {0x10000, "\xF0\x90\x80\x80", {0xD800, 0xDC00}},
      {0x1F3B2, "\xF0\x9F\x8E\xB2", {0xD83C, 0xDFB2}},
      {0x10FFFF, "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
      {0x1FFFFF, "\xF7\xBF\xBF\xBF", {0xDFBF, 0xDFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.value));
    // Starts empty because the encoders append to what the string already holds.
    std::string bytes;
    platform::utf8::AppendUtf8(bytes, c.value);
    EXPECT_EQ(bytes, c.bytes);
    std::u16string units;
    platform::utf8::AppendUtf16(units, c.value);
    EXPECT_EQ(units, c.units);
  }
}

// FromUtf16 differs from AppendUtf8 here: a surrogate without its partner becomes U+FFFD and is
// not written as three bytes of its own.
TEST(Utf8, JoinsSurrogatePairsAndReplacesLoneSurrogates) {
  // U+FFFD in UTF-8.
  const std::string kR = "\xEF\xBF\xBD";
  struct Case {
    const char* name;
    std::u16string units;
    std::string bytes;
  };
  // A high surrogate that finds no partner must not use up the unit after it: of two highs and a
  // low, the first is replaced and the second still joins the low. 0xD7FF and 0xE000 are the
  // direct neighbours of the surrogate range and must pass unchanged.
  const Case cases[] = {
      {"pair", {0xD83C, 0xDFB2}, "\xF0\x9F\x8E\xB2"},
      {"lowest and highest pair", {0xD800, 0xDC00, 0xDBFF, 0xDFFF}, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"high before a letter", {0xD83C, u'a'}, kR + "a"},
      {"high at the end", {u'a', 0xD83C}, "a" + kR},
      {"low alone", {0xDFB2}, kR},
      {"low before high", {0xDFB2, 0xD83C}, kR + kR},
      {"two highs, then a low", {0xD83C, 0xD83C, 0xDFB2}, kR + "\xF0\x9F\x8E\xB2"},
      {"around the surrogates", {0xD7FF, 0xE000}, "\xED\x9F\xBF\xEE\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::utf8::FromUtf16(c.units), c.bytes);
  }
}

}  // namespace
