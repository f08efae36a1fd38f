#include "link/text.hpp"

#include <stdexcept>

#include "platform/utf8.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"

namespace service {
namespace {

[[noreturn]] void Reject() { throw std::range_error("bad conversion"); }

}  // namespace

void RequireUtf8(std::string_view text) {
  if (!platform::utf8::IsWellFormed(text)) Reject();
}

std::string NarrowForLog(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    platform::utf8::Sequence s = platform::utf8::DecodeAt(utf8, at);
    if (!s.wellFormed) Reject();
    // A pair's high unit is 0xD800 plus the upper ten bits of value - 0x10000;
    // its low unit ends in the code point's own low byte.
    if (s.value >= 0x10000) out.push_back(static_cast<char>(((s.value - 0x10000) >> 10) & 0xFF));
    out.push_back(static_cast<char>(s.value & 0xFF));
    at += s.length;
  }
  return out;
}

void LogConnectionEvent(std::string_view utf8) {
  if (!support::Config().logConnectionEvents()) return;
  support::Logger::logNarrow(1, NarrowForLog(utf8));
}

void LogTrace(std::string_view text) { support::Logger::logNarrow(0, text); }

}  // namespace service
