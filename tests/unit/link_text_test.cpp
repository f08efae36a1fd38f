// The link's texts: the UTF-8 rule for the service's texts, and the log's
// narrowing to the low byte of each UTF-16 unit, done on the UTF-8 bytes.
#include "link/text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace {

using namespace std::string_literals;

TEST(LinkText, NarrowsEachUtf16UnitToItsLowByteAndRejectsWhatIsNotUtf8) {
  struct Case {
    const char* name;
    std::string utf8;
    std::optional<std::string> logged;  // nothing: rejected with "bad conversion"
  };
  const Case cases[] = {
      {"ASCII", "Received command: hp1", "Received command: hp1"},
      {"two and three bytes", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xE9 \xAC"},
      {"the dash of the reconnect line", "(x) \xE2\x80\x94 will retry", "(x) \x14 will retry"},
      {"a pair gives two bytes", "\xF0\x9F\x8E\xB2", "\x3C\xB2"},
      {"highest code point", "\xF4\x8F\xBF\xBF", "\xFF\xFF"},
      {"U+0100 narrows to a zero", "a\xC4\x80z", "a\0z"s},
      {"missing continuation", "\xC3(", std::nullopt},
      {"a Latin-1 byte", "\xE9", std::nullopt},
      {"cut at the end", "ok\xE2\x82", std::nullopt},
      {"overlong", "\xC0\xAF", std::nullopt},
      {"encoded surrogate", "\xED\xA0\x80", std::nullopt},
      {"above U+10FFFF", "\xF4\x90\x80\x80", std::nullopt},
      {"byte that never leads", "\xFF", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.logged) {
      EXPECT_EQ(service::NarrowForLog(c.utf8), *c.logged);
      EXPECT_NO_THROW(service::RequireUtf8(c.utf8));
      continue;
    }
    for (auto check : {+[](const std::string& t) { (void)service::NarrowForLog(t); },
                       +[](const std::string& t) { service::RequireUtf8(t); }}) {
      try {
        check(c.utf8);
        ADD_FAILURE() << "accepted";
      } catch (const std::range_error& e) {
        EXPECT_STREQ(e.what(), "bad conversion");
      }
    }
  }
}

}  // namespace
