#pragma once
// The link's texts: the UTF-8 rule for what the service sends, and the log's
// lines.
#include <string>
#include <string_view>

namespace service {

// Throws std::range_error("bad conversion") unless text is well-formed UTF-8:
// overlong forms, surrogates, code points above U+10FFFF, stray or missing
// continuation bytes are rejected.
void RequireUtf8(std::string_view text);
// The bytes the log writes for a UTF-8 text: the low byte of each UTF-16 unit
// of each code point (U+00E9 gives 0xE9, U+2014 gives 0x14, U+1F3B2, a pair,
// gives 0x3C 0xB2). Throws as RequireUtf8 does.
[[nodiscard]] std::string NarrowForLog(std::string_view utf8);

// A connection event (a WARN line), written when "LogConnectionEvents" is on.
void LogConnectionEvent(std::string_view utf8);
// A trace (a VERB line), its bytes as they are, written whatever the settings say.
void LogTrace(std::string_view text);

}  // namespace service
