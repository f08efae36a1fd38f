#include "link/text.hpp"

#include <stdexcept>

#include "platform/utf8.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"

namespace service {

void RequireUtf8(std::string_view text) {
  if (!platform::utf8::IsWellFormed(text)) throw std::range_error("bad conversion");
}

std::string TextForLog(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const platform::utf8::Sequence s = platform::utf8::DecodeAt(text, at);
    if (s.wellFormed && s.value != 0) {
      out.append(text.substr(at, s.length));
      at += s.length;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[at++]);
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

std::string_view CutForLog(std::string_view text, std::size_t maxBytes) {
  std::size_t at = 0;
  while (at < text.size()) {
    const platform::utf8::Sequence s = platform::utf8::DecodeAt(text, at);
    const std::size_t length = s.wellFormed ? s.length : 1;
    if (at + length > maxBytes) break;
    at += length;
  }
  return text.substr(0, at);
}

void LogConnectionEvent(std::string_view utf8) {
  if (!support::Config().logConnectionEvents()) return;
  support::Logger::logNarrow(1, TextForLog(utf8));
}

void LogTrace(std::string_view text) { support::Logger::logNarrow(0, text); }

}  // namespace service
