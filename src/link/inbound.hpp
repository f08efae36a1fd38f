#pragma once
// Reading the service's requests. Values are found by searching the message
// text for their keys, not by a JSON parser; these rules decide what the bridge
// accepts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace service {

// The value of "key": in the message. An occurrence counts when the nearest
// byte before it that is not blank is "{" or ","; the first such one, or with
// takeLast the last. A quoted value comes back unescaped, a bare one up to the
// next ",", "}" or "]" and trimmed. Empty when not found.
[[nodiscard]] std::string GetJsonValue(std::string_view json, std::string_view key, bool takeLast);
// True when the whole text (after leading white space) is a base-10 signed
// 32-bit number; value is left alone otherwise.
[[nodiscard]] bool TryParseInt(std::string_view text, std::int32_t& value);
// Without leading and trailing space, tab, carriage return and line feed.
[[nodiscard]] std::string_view TrimSpace(std::string_view text);
// The string that starts at position (after blanks): a backslash takes the next
// byte literally; no closing quote runs to the end. Empty when none starts there.
[[nodiscard]] std::string ReadQuotedString(std::string_view json, std::size_t position);
// The first element of a "parameters" array, or the "value" of a "parameters" object.
[[nodiscard]] std::string ExtractParameters(std::string_view json);
// ExtractParameters, else the part after the first "_" of a colour-store code.
[[nodiscard]] std::string GetParameters(std::string_view json);
// "viewer", else the first "name" in a "viewers" array.
[[nodiscard]] std::string GetViewer(std::string_view json);
// The skip trace (when "LogTcpMessages" is on), with the message's first 160 bytes.
void LogSkippedMessage(std::string_view reason, std::string_view message);

}  // namespace service
