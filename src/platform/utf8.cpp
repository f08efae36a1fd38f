#include "platform/utf8.hpp"

namespace platform::utf8 {
namespace {

constexpr bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The smallest value each length may carry; anything below is an overlong form.
constexpr char32_t kMinimum[5] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

Sequence DecodeAt(std::string_view text, std::size_t at) {
  Sequence s;
  auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) {
    s.value = lead;
    s.wellFormed = true;
    return s;
  }
  if ((lead & 0xE0) == 0xC0) {
    s.length = 2;
  } else if ((lead & 0xF0) == 0xE0) {
    s.length = 3;
  } else if ((lead & 0xF8) == 0xF0) {
    s.length = 4;
  } else {
    s.fault = Sequence::Fault::kBadLead;
    return s;
  }
  const std::size_t left = text.size() - at;
  while (s.read < s.length && s.read < left && IsContinuation(static_cast<unsigned char>(text[at + s.read]))) ++s.read;
  if (left < s.length) {
    s.fault = Sequence::Fault::kCut;
    return s;
  }
  if (s.read < s.length) {
    s.fault = Sequence::Fault::kBadContinuation;
    return s;
  }
  char32_t value = lead & (0x7Fu >> s.length);
  for (std::size_t k = 1; k < s.length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3Fu);
  s.value = value;
  s.wellFormed = value >= kMinimum[s.length] && value <= 0x10FFFF && !IsSurrogate(value);
  return s;
}

std::size_t Take(const Sequence& sequence, Malformed rule, std::size_t left) {
  switch (sequence.fault) {
    case Sequence::Fault::kNone: return sequence.length;
    case Sequence::Fault::kBadLead: return 1;
    case Sequence::Fault::kCut: return rule == Malformed::kSequence ? left : 1;
    case Sequence::Fault::kBadContinuation: return rule == Malformed::kSequence ? sequence.read : 1;
  }
  return 1;
}

bool IsWellFormed(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    Sequence s = DecodeAt(text, at);
    if (!s.wellFormed) return false;
    at += s.length;
  }
  return true;
}

namespace {

// Calls put with each value of text read by rule, in order.
template <typename Put>
void ForEachValue(std::string_view text, Malformed rule, Put put) {
  for (std::size_t at = 0; at < text.size();) {
    Sequence s = DecodeAt(text, at);
    put(s.value);
    at += Take(s, rule, text.size() - at);
  }
}

}  // namespace

std::u16string ToUtf16(std::string_view text, Malformed rule) {
  std::u16string out;
  out.reserve(text.size());
  ForEachValue(text, rule, [&](char32_t value) { AppendUtf16(out, value); });
  return out;
}

std::u32string ToCodePoints(std::string_view text, Malformed rule) {
  std::u32string out;
  out.reserve(text.size());
  ForEachValue(text, rule, [&](char32_t value) { out.push_back(value); });
  return out;
}

void AppendUtf8(std::string& out, char32_t value) {
  if (value < 0x80) {
    out.push_back(static_cast<char>(value));
  } else if (value < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (value >> 6)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (value >> 12)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (value >> 18)));
    out.push_back(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (value & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t value) {
  if (value < 0x10000) {
    out.push_back(static_cast<char16_t>(value));
    return;
  }
  value -= 0x10000;
  out.push_back(static_cast<char16_t>(0xD800 + (value >> 10)));
  out.push_back(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
}

std::string FromCodePoints(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t value : text) AppendUtf8(out, value);
  return out;
}

std::string FromUtf16(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t value = text[i];
    if (IsHighSurrogate(value) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      value = JoinSurrogates(value, text[++i]);
    } else if (IsSurrogate(value)) {
      value = kReplacement;
    }
    AppendUtf8(out, value);
  }
  return out;
}

}  // namespace platform::utf8
