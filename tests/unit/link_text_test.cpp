// The link's texts: the UTF-8 rule for the service's texts, and the log's
// bytes for them, which keep UTF-8 as it is and write every other byte as an
// escape, whatever the text holds.
#include "link/text.hpp"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "platform/utf8.hpp"

namespace {

using namespace std::string_literals;

TEST(LinkText, KeepsUtf8AndWritesEveryOtherByteAsAnEscape) {
  struct Case {
    const char* name;
    std::string text;
    std::string logged;
    bool utf8;
  };
  const Case cases[] = {
      {"ASCII", "Received command: hp1", "Received command: hp1", true},
      {"two and three bytes", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC", true},
      {"the dash of the reconnect line", "(x) \xE2\x80\x94 will retry", "(x) \xE2\x80\x94 will retry", true},
      {"four bytes", "\xF0\x9F\x8E\xB2", "\xF0\x9F\x8E\xB2", true},
      {"a zero byte", "a\0z"s, "a\\x00z", true},
      {"missing continuation", "\xC3(", "\\xC3(", false},
      {"a Latin-1 byte", "Zo\xEB", "Zo\\xEB", false},
      {"cut at the end", "ok\xE2\x82", "ok\\xE2\\x82", false},
      {"overlong", "\xC0\xAF", "\\xC0\\xAF", false},
      {"encoded surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", false},
      {"byte that never leads", "\xFF", "\\xFF", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(service::TextForLog(c.text), c.logged);
    if (c.utf8) {
      EXPECT_NO_THROW(service::RequireUtf8(c.text));
    } else {
      EXPECT_THROW(service::RequireUtf8(c.text), std::range_error);
    }
  }
}

// Random bytes, weighted towards UTF-8's lead and continuation bytes: the log's
// text is always UTF-8 with no zero byte, its escapes give the bytes back, and
// a cut never splits a character (the cut's log text starts the whole's).
TEST(LinkText, AnyBytesGiveUtf8ThatSpellsThemAndCutsKeepCharactersWhole) {
  std::mt19937 random(31);
  const unsigned char alphabet[] = {'a', ' ', 0x00, 0x7F, 0x80, 0x9F, 0xBF, 0xC2, 0xC3, 0xDF, 0xE0, 0xE2,
                                    0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 0xA0, 0x8F, 0x90};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const std::size_t size = random() % 12;
    for (std::size_t i = 0; i < size; ++i) text += static_cast<char>(alphabet[random() % sizeof alphabet]);
    const std::string logged = service::TextForLog(text);
    ASSERT_TRUE(platform::utf8::IsWellFormed(logged)) << round;
    ASSERT_EQ(logged.find('\0'), std::string::npos) << round;
    std::string back;
    for (std::size_t i = 0; i < logged.size();) {
      if (logged.compare(i, 2, "\\x") == 0) {
        back += static_cast<char>(std::stoi(logged.substr(i + 2, 2), nullptr, 16));
        i += 4;
      } else {
        back += logged[i++];
      }
    }
    ASSERT_EQ(back, text) << round;
    const std::size_t most = random() % (size + 2);
    const std::string_view cut = service::CutForLog(text, most);
    ASSERT_LE(cut.size(), most);
    ASSERT_EQ(text.compare(0, cut.size(), cut), 0);
    ASSERT_EQ(logged.rfind(service::TextForLog(cut), 0), 0u) << round;
    // Nothing more fits: the next character (or byte) would pass the limit.
    if (cut.size() < text.size()) {
      const platform::utf8::Sequence next = platform::utf8::DecodeAt(text, cut.size());
      ASSERT_GT(cut.size() + (next.wellFormed ? next.length : 1), most) << round;
    }
  }
}

}  // namespace
