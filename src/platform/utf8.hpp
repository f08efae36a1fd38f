#pragma once
// UTF-8 and UTF-16, both ways: the one codec of the bridge, the stand-ins and
// the tools. Plain C++, no system calls.
//
// Decoding reads one sequence at a time (DecodeAt). A lead byte 0xC0..0xDF
// announces 2 bytes, 0xE0..0xEF 3, 0xF0..0xF7 4; 0x80..0xBF and 0xF8..0xFF
// cannot lead. A sequence is complete when its continuation bytes
// (0x80..0xBF) are all there; its value is then the number its bits spell,
// even where that is an overlong form, a surrogate or above U+10FFFF. It is
// well formed when it is complete and none of those.
//
// A text is read in one of two ways:
// - strictly (IsWellFormed, or DecodeAt's wellFormed): every sequence must be
//   well formed;
// - leniently (ToCodePoints, ToUtf16): a complete sequence gives its value as it
//   is, whatever it spells, and a malformed one gives U+FFFD and takes the
//   bytes its rule says:
//   Malformed::kOneByte: one byte, the reading goes on at the next;
//   Malformed::kSequence: the lead byte and the continuation bytes before the
//   fault, and a sequence that the end of the text cuts short takes the rest.
//
// Encoding writes any value below 0x200000 by its bits, surrogates included
// (AppendUtf8); UTF-16 to UTF-8 joins surrogate pairs and writes a lone
// surrogate as U+FFFD (FromUtf16). Values from U+10000 up become a pair in
// UTF-16 (AppendUtf16), by the same sums above U+10FFFF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// What the bytes at one position of a text hold.
struct Sequence {
  enum class Fault : std::uint8_t { kNone, kBadLead, kCut, kBadContinuation };

  char32_t value = kReplacement;  // the code point when complete, else U+FFFD
  std::size_t length = 1;         // the bytes the lead announces (1 for a byte that cannot lead)
  // The lead byte and the continuation bytes after it, up to length, the first
  // byte that is none, or the end of the text: length when complete.
  std::size_t read = 1;
  Fault fault = Fault::kNone;  // the first fault: the lead, then the end of the text, then a continuation
  bool wellFormed = false;
};

enum class Malformed { kOneByte, kSequence };

// The sequence that starts at text[at] (at < text.size()).
[[nodiscard]] Sequence DecodeAt(std::string_view text, std::size_t at);
// How many bytes a sequence takes when read leniently by rule (at least one).
[[nodiscard]] std::size_t Take(const Sequence& sequence, Malformed rule, std::size_t left);

[[nodiscard]] bool IsWellFormed(std::string_view text);
[[nodiscard]] std::u16string ToUtf16(std::string_view text, Malformed rule);
[[nodiscard]] std::u32string ToCodePoints(std::string_view text, Malformed rule);

[[nodiscard]] constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
[[nodiscard]] constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
[[nodiscard]] constexpr bool IsSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }
[[nodiscard]] constexpr char32_t JoinSurrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

void AppendUtf8(std::string& out, char32_t value);
void AppendUtf16(std::u16string& out, char32_t value);
[[nodiscard]] std::string FromCodePoints(std::u32string_view text);
[[nodiscard]] std::string FromUtf16(std::u16string_view text);

}  // namespace platform::utf8
