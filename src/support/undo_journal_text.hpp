#pragma once
// The undo journal's records and their text: what a timed effect changed in the
// player's values, named by the value (addresses change between sessions), with
// what its undo writes back and a fingerprint of the character from values the
// effect did not touch. The reader takes any bytes and accepts only a whole,
// unaltered journal of this version.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// One value an effect changed. Values are kept as their bit pattern widened to
// 64 bits (a float as its 32 bits), so that a comparison is exact.
struct JournalValue {
  std::string name;
  std::int64_t original = 0;  // what the effect's undo writes back
  std::int64_t written = 0;   // what the effect left there
};

// One value of the character: read when the record was made, then widened to
// every value it took while the same character played on (a level-up, the
// bridge's own one-shot effects). The character matches where the value now
// lies from value to high: the game may load a save from any moment between.
struct JournalCheck {
  std::string name;
  std::int64_t value = 0;  // the lowest seen
  std::int64_t high = 0;   // the highest seen
};

struct JournalRecord {
  std::string code;
  std::vector<JournalValue> values;
  std::vector<JournalCheck> fingerprint;
  // When it was made, in seconds since 1970 (UTC); 0 when not known (a journal
  // of the first version).
  std::int64_t since = 0;
  // The bridge start that made it: its records are one character's, and are
  // restored together. 0 for every record of the first version.
  std::int64_t session = 0;
};

// Written as version 2; version 1 (records without their time) is still read.
inline constexpr int kUndoJournalVersion = 2;
// Bounds of what the reader accepts; the writer stays far below them (one
// record per effect code and session).
inline constexpr std::size_t kMaxJournalBytes = 256 * 1024;
inline constexpr std::size_t kMaxJournalRecords = 256;
inline constexpr std::size_t kMaxJournalLinesPerRecord = 32;
inline constexpr std::size_t kMaxJournalName = 32;

// A name as the journal takes it: 1 to kMaxJournalName letters, digits or "_".
[[nodiscard]] bool IsJournalName(std::string_view name);

[[nodiscard]] std::string FormatJournal(const std::vector<JournalRecord>& records);
// Nothing when the text is not a whole journal of this version (truncated,
// altered, another version, out of bounds).
[[nodiscard]] std::optional<std::vector<JournalRecord>> ParseJournal(std::string_view text);

}  // namespace support
