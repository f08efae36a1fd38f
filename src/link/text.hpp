#pragma once
// The link's texts: the UTF-8 rule for what the service sends, and the log's
// lines.
#include <cstddef>
#include <string>
#include <string_view>

namespace service {

// Throws std::range_error("bad conversion") unless text is well-formed UTF-8:
// overlong forms, surrogates, code points above U+10FFFF, stray or missing
// continuation bytes are rejected.
void RequireUtf8(std::string_view text);
// The bytes the log writes for a text from the service or for the service:
// well-formed UTF-8 as it is, and every byte that is not part of a well-formed
// character, and a zero byte, as "\xHH" (its value in hex), so that what the
// service sent shows whatever it holds. Never throws.
[[nodiscard]] std::string TextForLog(std::string_view text);
// The longest start of text that takes at most maxBytes and does not end
// inside a UTF-8 character (a malformed sequence counts byte by byte).
[[nodiscard]] std::string_view CutForLog(std::string_view text, std::size_t maxBytes);

// A connection event (a WARN line), written when "LogConnectionEvents" is on.
void LogConnectionEvent(std::string_view utf8);
// A trace (a VERB line), its bytes as they are, written whatever the settings say.
void LogTrace(std::string_view text);

}  // namespace service
