#pragma once
// Text conversions for the link's log lines.
#include <string>
#include <string_view>

namespace service {

// Strict UTF-8 to UTF-16: overlong forms, surrogates, code points above
// U+10FFFF, stray or missing continuation bytes are rejected with
// std::range_error("bad conversion").
[[nodiscard]] std::u16string Utf8ToUtf16(std::string_view text);
// Each byte as one UTF-16 unit, for narrow texts (exception messages) that only
// pass through the log, whose narrowing gives the same bytes back.
[[nodiscard]] std::u16string BytesToUtf16(std::string_view text);

// A connection event (a WARN line), written when "LogConnectionEvents" is on.
void LogConnectionEvent(std::string_view utf8);
// A trace (a VERB line), written whatever the settings say.
void LogTrace(std::u16string_view text);

}  // namespace service
