#pragma once
// A small, strict JSON reader for the messages the bridge sends, and the
// quoting of texts in the requests we send.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sim {

struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's content, or a number as written
  std::vector<JsonValue> items;
  std::vector<std::pair<std::string, JsonValue>> members;

  // The last member with that key (objects only), or null.
  [[nodiscard]] const JsonValue* Find(std::string_view key) const;
  // A number written without fraction or exponent, within 64 bits.
  [[nodiscard]] std::optional<std::int64_t> AsInteger() const;
};

// The whole text must be one JSON value (RFC 8259, UTF-8). On failure: nothing,
// and error says what is wrong and where.
[[nodiscard]] std::optional<JsonValue> ParseJson(std::string_view text, std::string& error);
// "text" quoted the way the bridge reads it: a backslash before each " and \\,
// every other byte as it is (0x00, which would end the message, left out).
[[nodiscard]] std::string JsonQuote(std::string_view text);

}  // namespace sim
