#pragma once
// Reading a session's recording (docs/replay.md): the first line, then one
// event per line. Strict: a line that is not what the format says makes the
// file unusable, with its line number; only a last line cut short (the game
// ended in the middle of a write) is left out, and said so.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace replay {

// A JSON value as the recording writes them: a string (its bytes, each
// character's value one byte), a whole number, true/false/null, or an object
// with its members in order.
struct JsonMember;

struct JsonValue {
  enum class Kind { String, Number, Bool, Null, Object };
  Kind kind = Kind::Null;
  std::string text;
  std::int64_t number = 0;
  bool flag = false;
  std::vector<JsonMember> members;

  [[nodiscard]] const JsonValue* Find(std::string_view key) const;
};

// A member of an object: its key and its value (a struct of our own rather
// than a pair, whose traits would ask about JsonValue before it is complete).
struct JsonMember {
  std::string key;
  JsonValue value;
};

// One object from text (nothing else on the line but blanks); empty when it is not one.
[[nodiscard]] std::optional<JsonValue> ParseObject(std::string_view text);
// The object written back as the recorder writes lines.
[[nodiscard]] std::string WriteObject(const JsonValue& object);

struct SessionEvent {
  int line = 0;  // 1-based, in the file
  std::int64_t t = 0;
  std::uint64_t c = 0;
  // "cycle" for a cycle's line; otherwise its "e".
  std::string kind;
  JsonValue fields;  // the whole line
  [[nodiscard]] std::string Text(std::string_view key) const;
  [[nodiscard]] std::int64_t Number(std::string_view key, std::int64_t fallback = 0) const;
  [[nodiscard]] bool Has(std::string_view key) const { return fields.Find(key) != nullptr; }
};

struct SessionFile {
  JsonValue header;
  // The format's version: 1 has no "arrive" lines and notes a take after it.
  int version = 0;
  std::vector<SessionEvent> events;
  // The last line had no end (cut short): its number, 0 when whole.
  int cutLine = 0;
  // The line of the closing "end", 0 when the session did not close (the game
  // ended first, or the recording stopped at its cap).
  int endLine = 0;
  // The line that says the recording stopped at its cap, 0 when none.
  int stoppedLine = 0;
  // The first line that counts events the recorder had to drop, 0 when none.
  int droppedLine = 0;
  std::int64_t droppedCount = 0;  // how many that line counts
  // How many cycles the file holds.
  std::uint64_t cycles = 0;
};

struct ReadError {
  int line = 0;
  std::string what;
};

// The file's content; on failure, the error (its line, what is wrong).
[[nodiscard]] std::optional<SessionFile> ReadSession(std::string_view content, ReadError& error);

}  // namespace replay
