#include "support/undo_journal_text.hpp"

#include <charconv>
#include <cinttypes>
#include <cstdio>

namespace support {
namespace {

constexpr std::string_view kHeader = "morvane-sb undo journal ";

// FNV-1a, 64 bits: enough to tell a journal that was cut or edited.
std::uint64_t Checksum(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string ChecksumText(std::string_view bytes) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, Checksum(bytes));
  return text;
}

// The words of a line, split at single spaces; an empty word (two spaces, a
// space at either end) makes the line invalid.
bool SplitWords(std::string_view line, std::vector<std::string_view>& words) {
  words.clear();
  for (;;) {
    const std::size_t space = line.find(' ');
    const std::string_view word = line.substr(0, space);
    if (word.empty()) return false;
    words.push_back(word);
    if (space == std::string_view::npos) return true;
    line.remove_prefix(space + 1);
  }
}

// A whole decimal number, "-" allowed, no "+", no leading zeros.
bool ParseNumber(std::string_view text, std::int64_t& value) {
  const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0') || text == "-0") return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

bool ParseCount(std::string_view text, std::size_t& value) {
  std::int64_t number = 0;
  if (!ParseNumber(text, number) || number < 0) return false;
  value = static_cast<std::size_t>(number);
  return true;
}

bool HasValue(const JournalRecord& record, std::string_view name) {
  for (const JournalValue& v : record.values) {
    if (v.name == name) return true;
  }
  return false;
}

bool HasCheck(const JournalRecord& record, std::string_view name) {
  for (const JournalCheck& c : record.fingerprint) {
    if (c.name == name) return true;
  }
  return false;
}

}  // namespace

bool IsJournalName(std::string_view name) {
  if (name.empty() || name.size() > kMaxJournalName) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string FormatJournal(const std::vector<JournalRecord>& records) {
  std::string text = std::string(kHeader) + std::to_string(kUndoJournalVersion) + "\n";
  for (const JournalRecord& record : records) {
    text += "effect " + record.code + " " + std::to_string(record.since) + " " + std::to_string(record.session) + "\n";
    for (const JournalValue& v : record.values) {
      text += "value " + v.name + " " + std::to_string(v.original) + " " + std::to_string(v.written) + "\n";
    }
    for (const JournalCheck& c : record.fingerprint) {
      text += "check " + c.name + " " + std::to_string(c.value) + " " + std::to_string(c.high) + "\n";
    }
  }
  const std::string sum = ChecksumText(text);
  text += "end " + std::to_string(records.size()) + " " + sum + "\n";
  return text;
}

std::optional<std::vector<JournalRecord>> ParseJournal(std::string_view text) {
  if (text.size() > kMaxJournalBytes || !text.ends_with('\n')) return std::nullopt;
  std::vector<JournalRecord> records;
  std::vector<std::string_view> words;
  std::size_t at = 0;
  std::size_t lineNumber = 0;
  std::size_t linesInRecord = 0;
  int version = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string_view line = text.substr(at, end - at);
    const std::size_t lineStart = at;
    at = end + 1;
    if (lineNumber++ == 0) {
      if (line == std::string(kHeader) + "1") {
        version = 1;
      } else if (line == std::string(kHeader) + std::to_string(kUndoJournalVersion)) {
        version = kUndoJournalVersion;
      } else {
        return std::nullopt;
      }
      continue;
    }
    if (!SplitWords(line, words)) return std::nullopt;
    const std::string_view kind = words[0];
    if (kind == "end") {
      // The last line: the record count and the checksum of everything before it.
      std::size_t count = 0;
      if (words.size() != 3 || at != text.size() || !ParseCount(words[1], count) || count != records.size()) {
        return std::nullopt;
      }
      if (words[2] != ChecksumText(text.substr(0, lineStart))) return std::nullopt;
      for (const JournalRecord& r : records) {
        if (r.values.empty()) return std::nullopt;
      }
      return records;
    }
    if (kind == "effect") {
      // Version 1 has no time and no session.
      const std::size_t wordsExpected = version == 1 ? 2 : 4;
      std::int64_t since = 0, session = 0;
      if (words.size() != wordsExpected || !IsJournalName(words[1])) return std::nullopt;
      if (version != 1 && (!ParseNumber(words[2], since) || since < 0 || !ParseNumber(words[3], session) || session < 0)) {
        return std::nullopt;
      }
      if (!records.empty() && records.back().values.empty()) return std::nullopt;
      if (records.size() == kMaxJournalRecords) return std::nullopt;
      records.push_back(JournalRecord{std::string(words[1]), {}, {}, since, session});
      linesInRecord = 0;
      continue;
    }
    if (records.empty() || ++linesInRecord > kMaxJournalLinesPerRecord) return std::nullopt;
    JournalRecord& record = records.back();
    if (kind == "value") {
      JournalValue v;
      // The values come first, then the checks.
      if (!record.fingerprint.empty() || words.size() != 4 || !IsJournalName(words[1]) || HasValue(record, words[1]) ||
          !ParseNumber(words[2], v.original) || !ParseNumber(words[3], v.written)) {
        return std::nullopt;
      }
      v.name = std::string(words[1]);
      record.values.push_back(std::move(v));
    } else if (kind == "check") {
      JournalCheck c;
      // Version 1 kept one value; since then the range seen.
      const std::size_t wordsExpected = version == 1 ? 3 : 4;
      if (words.size() != wordsExpected || !IsJournalName(words[1]) || HasCheck(record, words[1]) ||
          !ParseNumber(words[2], c.value)) {
        return std::nullopt;
      }
      c.high = c.value;
      if (version != 1 && (!ParseNumber(words[3], c.high) || c.high < c.value)) return std::nullopt;
      c.name = std::string(words[1]);
      record.fingerprint.push_back(std::move(c));
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;  // no end line: cut short
}

}  // namespace support
