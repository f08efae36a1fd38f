#pragma once
// Reading the game's key=value words: the world's state line, and the
// console's "ok key=value ..." replies ("state", "overlay", "window info",
// "anchors"). The tests and the demo read the game through these.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace testbed {

using Fields = std::map<std::string, std::string>;

// The key=value words of a line; other words are passed over, and a key given
// twice keeps its last value.
[[nodiscard]] Fields ParseFields(std::string_view line);
// The fields of a console reply; a reply that is not "ok" has none.
[[nodiscard]] Fields ParseReplyFields(std::string_view reply);

// One field's text; nothing when it is missing.
[[nodiscard]] std::optional<std::string> FieldText(const Fields& fields, const std::string& key);
// One field as a whole decimal number; nothing when missing or not one.
[[nodiscard]] std::optional<long long> FieldNumber(const Fields& fields, const std::string& key);
// One field of two whole numbers and a separator between them ("460x33" with
// 'x', "-8,120" with ','); nothing when missing or not that.
[[nodiscard]] std::optional<std::pair<int, int>> FieldPair(const Fields& fields, const std::string& key,
                                                           char separator);

}  // namespace testbed
