// The undo journal's text: what the writer makes reads back the same, and the
// reader takes nothing but a whole, unaltered journal of its version.
#include "support/undo_journal_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using support::FormatJournal;
using support::JournalRecord;
using support::ParseJournal;

// Three records chosen for the edges of the format: a time and session of 0, a record with no
// checks, the largest signed 64-bit number in every field of the last check and as its time and
// session, and a negative written value.
std::vector<JournalRecord> TwoRecords() {
  return {{"clumsy", {{"strength", 20, 1}, {"dexterity", 15, 1}}, {{"playthrough", 0, 2}, {"gender", 1, 1}}, 1765000000, 3},
          {"headsize_lg", {{"head_size", 0, 1090519040}}, {}, 0},
          {"playthrunumdec",
           {{"playthrough", 3, -2147483648}},
           {{"base_max_hp", 9223372036854775807, 9223372036854775807}},
           9223372036854775807, 9223372036854775807}};
}

// Compares field by field, order included. A field added to JournalRecord must be added here too,
// or a reader that loses it would still pass as the same.
bool Same(const std::vector<JournalRecord>& a, const std::vector<JournalRecord>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The sizes are compared along with the plain fields so that the two inner loops can index
    // both sides by one counter without running past the shorter one.
    if (a[i].code != b[i].code || a[i].since != b[i].since || a[i].session != b[i].session || a[i].values.size() != b[i].values.size() ||
        a[i].fingerprint.size() != b[i].fingerprint.size()) {
      return false;
    }
    for (std::size_t j = 0; j < a[i].values.size(); ++j) {
      const auto &x = a[i].values[j], &y = b[i].values[j];
      if (x.name != y.name || x.original != y.original || x.written != y.written) return false;
    }
    for (std::size_t j = 0; j < a[i].fingerprint.size(); ++j) {
      if (a[i].fingerprint[j].name != b[i].fingerprint[j].name ||
          a[i].fingerprint[j].value != b[i].fingerprint[j].value ||
          a[i].fingerprint[j].high != b[i].fingerprint[j].high) {
        return false;
      }
    }
  }
  return true;
}

// The header, the body and an end line with the given count and the checksum
// of everything before it (FNV-1a, 64 bits), as the writer seals a journal.
std::string Sealed(const std::string& body, const std::string& count, const char* version = "1") {
  // The version is part of the hashed text, so the same body sealed as "1" and as "2" gets
  // different checksums.
  const std::string before = std::string("morvane-sb undo journal ") + version + "\n" + body;
  std::uint64_t hash = 0xcbf29ce484222325ull;
  // Each byte is taken as unsigned; a signed char of 0x80 or more would be sign-extended and flip
  // the upper bits of the hash as well.
  for (unsigned char c : before) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  // Sixteen hex digits and the terminating zero.
  char sum[17];
  // Padded with zeros to a fixed 16 digits. The cast matches %llx on platforms where uint64_t is
  // unsigned long.
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(hash));
  // The count stands after the hashed part, so a wrong count still comes with a matching checksum
  // and has to be caught by counting the records.
  return before + "end " + count + " " + sum + "\n";
}

TEST(UndoJournalText, WhatIsWrittenReadsBackTheSame) {
  // The empty journal is a valid one as well: a header and an end line with nothing between them.
  for (const auto& records : {std::vector<JournalRecord>{}, TwoRecords()}) {
    const std::string text = FormatJournal(records);
    const auto parsed = ParseJournal(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_TRUE(Same(*parsed, records)) << text;
    // Writing the parsed records again must give the same bytes, so nothing the text holds is lost
    // on the way through the reader.
    EXPECT_EQ(FormatJournal(*parsed), text);
  }
  // Pins the layout itself, which a round trip alone would not: writer and reader could change
  // together and still agree. Time and session follow the code, and a check gives its low and then
  // its high value.
  const std::string one = FormatJournal({{"clumsy", {{"strength", 20, 1}}, {{"gender", 0, 1}}, 1765000000, 7}});
  // rfind with position 0 tests for a prefix; the expected text stops just before the checksum.
  EXPECT_EQ(
      one.rfind("morvane-sb undo journal 2\neffect clumsy 1765000000 7\nvalue strength 20 1\ncheck gender 0 1\nend 1 ", 0),
      0u)
      << one;
}

// A journal of the first version (no times, one value per check) is still read:
// its checks are single values and its records' times unknown.
TEST(UndoJournalText, TheFirstVersionIsStillRead) {
  const auto parsed = ParseJournal(Sealed("effect clumsy\nvalue strength 20 1\ncheck gender 1\n", "1"));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->size(), 1u);
  EXPECT_EQ((*parsed)[0].since, 0);
  ASSERT_EQ((*parsed)[0].fingerprint.size(), 1u);
  // A single value becomes a range with equal ends: "check gender 1" reads as 1 to 1.
  EXPECT_EQ((*parsed)[0].fingerprint[0].value, 1);
  EXPECT_EQ((*parsed)[0].fingerprint[0].high, 1);
}

TEST(UndoJournalText, EveryCutAndEveryChangedByteIsRejected) {
  const std::string text = FormatJournal(TwoRecords());
  // Runs up to one byte short of the whole text, so the last cut takes away only the final byte.
  for (std::size_t length = 0; length < text.size(); ++length) {
    EXPECT_FALSE(ParseJournal(text.substr(0, length))) << "cut at " << length;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    // 0x01 turns a digit into its neighbour, such as '0' into '1', which leaves the line well
    // formed. 0x20 switches the case of a letter, so a checksum digit 'a' written as 'A' must be
    // refused too.
    for (const unsigned char flip : {0x01, 0x20}) {
      // A fresh copy each time, so that exactly one byte differs from the good journal.
      std::string changed = text;
      changed[at] = static_cast<char>(changed[at] ^ flip);
      EXPECT_FALSE(ParseJournal(changed)) << "byte " << at << " ^ " << int{flip};
    }
  }
  // Nothing may follow the end line, be it a blank line or a second complete journal.
  EXPECT_FALSE(ParseJournal(text + "\n"));
  EXPECT_FALSE(ParseJournal(text + text));
}

// Journals with a valid checksum that break a rule of the format.
TEST(UndoJournalText, WellSealedButMalformedIsRejected) {
  const std::string okBody = "effect clumsy\nvalue strength 20 1\n";
  // Seals a first-version body with a chosen count; the next helper seals a second-version body
  // with the count fixed at 1.
  const auto withEnd = [](const std::string& body, const std::string& count) { return Sealed(body, count); };
  const auto second = [](const std::string& body) { return Sealed(body, "1", "2"); };
  // A sound second-version journal must pass first. Otherwise the cases below could be refused for
  // their sealing and not for the fault they are named after.
  ASSERT_TRUE(ParseJournal(second("effect clumsy 5 1\nvalue strength 20 1\ncheck gender 0 1\n")));
  ASSERT_TRUE(ParseJournal(withEnd(okBody, "1")));  // the helper seals as the writer does
  // Each case breaks one rule and keeps the rest in order: the value before any effect has a count
  // of 0, since it holds no effect. 9223372036854775808 is one more than a signed 64-bit number
  // can hold. The NUL case passes its length, 14 + 19 + 1 + 1 = 35 bytes, because a string built
  // from the bare literal would end at the NUL.
  const struct {
    const char* why;
    std::string text;
  } cases[] = {
      {"wrong count", withEnd(okBody, "2")},
      {"count with a plus", withEnd(okBody, "+1")},
      {"record without values", withEnd("effect clumsy\ncheck gender 0\n", "1")},
      {"value before any effect", withEnd("value strength 20 1\n", "0")},
      {"unknown line", withEnd(okBody + "note hello\n", "1")},
      {"value without its written value", withEnd("effect clumsy\nvalue strength 20\n", "1")},
      {"a value twice", withEnd(okBody + "value strength 3 1\n", "1")},
      {"a value after a check", withEnd(okBody + "check gender 0\nvalue dexterity 15 1\n", "1")},
      {"a check twice", withEnd(okBody + "check gender 0\ncheck gender 1\n", "1")},
      {"number out of range", withEnd("effect clumsy\nvalue strength 9223372036854775808 1\n", "1")},
      {"leading zero", withEnd("effect clumsy\nvalue strength 020 1\n", "1")},
      {"minus zero", withEnd("effect clumsy\nvalue strength -0 1\n", "1")},
      {"two spaces", withEnd("effect clumsy\nvalue strength  20 1\n", "1")},
      {"carriage return", withEnd("effect clumsy\r\nvalue strength 20 1\n", "1")},
      {"name with a dot", withEnd("effect clumsy\nvalue str.ength 20 1\n", "1")},
      {"name too long", withEnd("effect clumsy\nvalue " + std::string(33, 's') + " 20 1\n", "1")},
      {"a NUL byte", withEnd(std::string("effect clumsy\nvalue strength 20 1\0\n", 35), "1")},
      {"another version", std::string("morvane-sb undo journal 3\nend 0 0000000000000000\n")},
      {"second version, no time", second("effect clumsy\nvalue strength 20 1\n")},
      {"second version, no session", second("effect clumsy 5\nvalue strength 20 1\n")},
      {"second version, negative time", second("effect clumsy -5 1\nvalue strength 20 1\n")},
      {"second version, negative session", second("effect clumsy 5 -1\nvalue strength 20 1\n")},
      {"second version, one value per check", second("effect clumsy 5 1\nvalue strength 20 1\ncheck gender 0\n")},
      {"second version, a range upside down", second("effect clumsy 5 1\nvalue strength 20 1\ncheck gender 1 0\n")},
      {"first version, a time", withEnd("effect clumsy 5\nvalue strength 20 1\n", "1")},
      {"empty", ""},
      {"lines after the end", withEnd(okBody, "1") + "effect x\n"},
  };
  for (const auto& c : cases) EXPECT_FALSE(ParseJournal(c.text)) << c.why << ":\n" << c.text;
}

TEST(UndoJournalText, BoundsHold) {
  // One record over the limit. All have the same code, so the accepted journal below also shows
  // that an effect may occur more than once.
  std::vector<JournalRecord> many(support::kMaxJournalRecords + 1, JournalRecord{"clumsy", {{"strength", 20, 1}}, {}});
  EXPECT_FALSE(ParseJournal(FormatJournal(many)));
  // Leaves exactly kMaxJournalRecords, the largest number that is still read.
  many.pop_back();
  EXPECT_TRUE(ParseJournal(FormatJournal(many)));
  EXPECT_FALSE(ParseJournal(std::string(support::kMaxJournalBytes + 1, '\n')));
}

}  // namespace
