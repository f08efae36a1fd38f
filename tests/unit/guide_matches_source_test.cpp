// The player's guide and the sample settings file against the bridge's source:
// every log line the guide quotes (its good start and its troubleshooting
// table) is one that some message of the source can write, and the sample
// Stormbell.ini and the guide's settings table hold exactly the keys that the
// settings reader reads. A message reworded or a setting added without the
// guide fails here, not in front of a player. So does a line to change that
// the sample ini does not hold, and a class of the stream's page it has not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kRoot = MORVANE_SOURCE_DIR;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Marks a place in a message where the source puts a value of its own (a
// conversion of the format, or an expression between two literals).
constexpr char kValue = '\x01';

// The log keeps UTF-8 as it is (the dash U+2014 as its three bytes).
std::string AsLogged(const std::string& utf8) {
  const std::string& out = utf8;
  // The log writes control characters as escapes (a value's place mark and the
  // line feeds that end a message excepted).
  std::size_t end = out.size();
  while (end > 0 && out[end - 1] == '\n') --end;
  std::string logged;
  static const char kHex[] = "0123456789ABCDEF";
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto c = static_cast<unsigned char>(out[k]);
    if (k >= end || c == static_cast<unsigned char>(kValue) || (c >= 0x20 && c != 0x7F)) {
      logged += out[k];
    } else if (c == '\n' || c == '\r' || c == '\t') {
      logged += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
    } else {
      logged += {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return logged;
}

// A C++ string literal's bytes (the text between its quotes), with printf
// conversions turned into kValue.
std::string Unescape(const std::string& body) {
  std::string out;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c == '\\' && i + 1 < body.size()) {
      const char e = body[++i];
      if (e == 'n') {
        out += '\n';
      } else if (e == 't') {
        out += '\t';
      } else if (e == 'x') {
        std::size_t end = i + 1;
        while (end < body.size() && end < i + 3 && std::isxdigit(static_cast<unsigned char>(body[end]))) ++end;
        if (end == i + 1) {
          out += e;  // not a hex escape (a raw string's text): the letter as it stands
          continue;
        }
        out += static_cast<char>(std::stoi(body.substr(i + 1, end - i - 1), nullptr, 16));
        i = end - 1;
      } else {
        out += e;
      }
      continue;
    }
    out += c;
  }
  static const std::regex conversion(R"(%[-+ #0]*[0-9*]*(\.[0-9*]+)?(hh|h|ll|l|z|j|t)?[diouxXsScpfgeE])");
  std::string converted = std::regex_replace(out, conversion, std::string(1, kValue));
  // "%%" is a percent sign.
  for (std::size_t at; (at = converted.find("%%")) != std::string::npos;) converted.replace(at, 2, "%");
  return converted;
}

// Every message the source can write: its string literals, adjacent ones
// joined, and two literals with only "+ expression +" between them joined by a
// value ("[Stormbell] TCP connect failed (... with " + packName + " pack ...").
std::vector<std::string> SourceMessages() {
  std::vector<std::string> messages;
  static const std::regex literal(R"re("((?:[^"\\\n]|\\.)*)")re");
  static const std::regex adjacent(R"(^\s*$)");
  static const std::regex joined(R"(^\s*\)?\s*\+[^;{}"]*\+\s*$)");
  for (const auto& entry : fs::recursive_directory_iterator(kRoot / "src")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".cpp" && ext != ".hpp") continue;
    // Character literals ('"') would pair with the quotes of string literals.
    static const std::regex character(R"('(\\.|[^'\\\n])')");
    const std::string text = std::regex_replace(ReadFile(entry.path()), character, "' '");
    std::string current;
    std::size_t lastEnd = std::string::npos;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), literal); it != std::sregex_iterator(); ++it) {
      const auto begin = static_cast<std::size_t>(it->position(0));
      const std::string between = lastEnd == std::string::npos ? "" : text.substr(lastEnd, begin - lastEnd);
      const std::string body = Unescape((*it)[1].str());
      if (lastEnd != std::string::npos && std::regex_match(between, adjacent)) {
        current += body;
      } else if (lastEnd != std::string::npos && std::regex_match(between, joined)) {
        current += kValue + body;
      } else {
        if (!current.empty()) messages.push_back(AsLogged(current));
        current = body;
      }
      lastEnd = begin + static_cast<std::size_t>(it->length(0));
    }
    if (!current.empty()) messages.push_back(AsLogged(current));
  }
  return messages;
}

// A quoted line is one the message can write when it reads as the message with
// each value filled in; the guide's own stand-ins (CODE, N, "…") stand for values.
bool Writes(const std::string& message, const std::string& quoted) {
  std::string pattern;
  std::string text = message;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.find_first_not_of(kValue) == std::string::npos) return false;
  for (char c : text) {
    if (c == kValue) {
      pattern += ".*";
    } else if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) {
      pattern += '\\';
      pattern += c;
    } else {
      pattern += c;
    }
  }
  return std::regex_match(quoted, std::regex(pattern));
}

// "[2026-12-13 02:10:00] [INFO] text" or "[WARN] text": the text.
std::string WithoutStampAndLevel(std::string line) {
  static const std::regex prefix(R"(^(\[[0-9: -]+\] )?\[(INFO|WARN|ERROR|VERB)\] )");
  return std::regex_replace(line, prefix, "");
}

struct Guide {
  // As quoted, with their time stamps and levels.
  std::vector<std::string> goodStart;   // the lines of the quoted good start
  std::vector<std::string> tableLines;  // the quoted log lines of the troubleshooting table
  std::vector<std::string> settings;    // the keys of the settings table
};

Guide ReadGuide() {
  Guide guide;
  std::istringstream in(ReadFile(kRoot / "docs" / "install.md"));
  std::string line;
  enum { kNone, kSettings, kStart, kTable } section = kNone;
  bool inStartBlock = false;
  while (std::getline(in, line)) {
    if (line.rfind("## ", 0) == 0) {
      section = line == "## Settings" ? kSettings : line == "## Troubleshooting" ? kTable : kNone;
      if (line == "## How to tell it works") section = kStart;
      continue;
    }
    if (section == kStart) {
      const std::string trimmed = line.substr(std::min(line.find_first_not_of(' '), line.size()));
      if (trimmed.rfind("```", 0) == 0) {
        inStartBlock = !inStartBlock;
        continue;
      }
      if (inStartBlock && !trimmed.empty()) guide.goodStart.push_back(trimmed);
    } else if (section == kSettings && line.rfind("| `", 0) == 0) {
      guide.settings.push_back(line.substr(3, line.find('`', 3) - 3));
    } else if (section == kTable && line.rfind("| ", 0) == 0) {
      // The first column's quotes that begin with a level are log lines.
      const std::string first = line.substr(2, line.find(" | ", 2) - 2);
      static const std::regex quote("`([^`]*)`");
      for (auto it = std::sregex_iterator(first.begin(), first.end(), quote); it != std::sregex_iterator(); ++it) {
        const std::string q = (*it)[1].str();
        if (std::regex_search(q, std::regex(R"(^\[(INFO|WARN|ERROR|VERB)\] )"))) {
          guide.tableLines.push_back(q);
        }
      }
    }
  }
  return guide;
}

// The keys the settings reader compares against.
std::set<std::string> KeysRead() {
  const std::string text = ReadFile(kRoot / "src" / "support" / "bridge_config.cpp");
  static const std::regex compare(R"re(key == "([A-Za-z]+)")re");
  std::set<std::string> keys;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), compare); it != std::sregex_iterator(); ++it) {
    keys.insert((*it)[1].str());
  }
  return keys;
}

TEST(GuideMatchesSource, EveryQuotedLogLineIsOneTheBridgeWrites) {
  const std::vector<std::string> messages = SourceMessages();
  const Guide guide = ReadGuide();
  ASSERT_GE(guide.goodStart.size(), 5u) << "the guide's good start was not found";
  ASSERT_GE(guide.tableLines.size(), 10u) << "the guide's troubleshooting table was not found";
  std::vector<std::string> quoted = guide.goodStart;
  quoted.insert(quoted.end(), guide.tableLines.begin(), guide.tableLines.end());
  for (const std::string& line : quoted) {
    // Most messages leave the time stamp and the level to the log; a few write
    // their own.
    const std::string text = WithoutStampAndLevel(line);
    const bool written = std::any_of(messages.begin(), messages.end(),
                                     [&](const std::string& m) { return Writes(m, text) || Writes(m, line); });
    EXPECT_TRUE(written) << "docs/install.md quotes a log line that no message of src/ writes: " << line;
  }
}

TEST(GuideMatchesSource, TheSampleIniAndTheSettingsTableHoldEveryKeyRead) {
  const std::set<std::string> read = KeysRead();
  ASSERT_GE(read.size(), 5u) << "the settings reader's keys were not found";

  std::set<std::string> sample;
  std::istringstream in(ReadFile(kRoot / "packaging" / "Stormbell.ini"));
  std::string line;
  static const std::regex setting(R"(^([A-Za-z]+)\s*=)");
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_search(line, m, setting)) sample.insert(m[1].str());
  }
  EXPECT_EQ(sample, read) << "packaging/Stormbell.ini and the keys src/support/bridge_config.cpp reads";

  const Guide guide = ReadGuide();
  EXPECT_EQ(std::set<std::string>(guide.settings.begin(), guide.settings.end()), read)
      << "the settings table of docs/install.md and the keys src/support/bridge_config.cpp reads";
}

// "Change the line X": X is a line of the sample Stormbell.ini as it stands
// (the last of two keys wins, so a line added above the sample's own changes
// nothing). The guide quotes it in backticks, README.txt on a line of its own.
TEST(GuideMatchesSource, EveryLineToChangeIsOneOfTheSampleIni) {
  std::set<std::string> sample;
  {
    std::istringstream in(ReadFile(kRoot / "packaging" / "Stormbell.ini"));
    for (std::string line; std::getline(in, line);) sample.insert(line);
  }
  static const std::regex quoted(R"(change the line\s+`([^`]+)`)", std::regex::icase);
  static const std::regex ownLine(R"(change the line\s*\n\s*\n {2,}(\S[^\n]*))", std::regex::icase);
  std::size_t found = 0;
  for (const char* doc : {"docs/install.md", "README.md", "packaging/README.txt"}) {
    const std::string text = ReadFile(kRoot / doc);
    for (const std::regex* form : {&quoted, &ownLine}) {
      for (auto it = std::sregex_iterator(text.begin(), text.end(), *form); it != std::sregex_iterator(); ++it) {
        ++found;
        EXPECT_TRUE(sample.count((*it)[1].str())) << doc << " says to change the line '" << (*it)[1].str()
                                                   << "', which packaging/Stormbell.ini does not hold";
      }
    }
    // A line to put in, rather than to change, would be the one that does nothing.
    EXPECT_EQ(text.find("put the line"), std::string::npos) << doc;
  }
  EXPECT_GE(found, 3u) << "the guide and the READMEs' lines to change were not found";
}

// The stream page's parts that the guide names for a streamer's own style
// (its table under "The stream's page") are ones the page styles itself.
TEST(GuideMatchesSource, ThePagesClassesAreThePagesOwn) {
  const std::string page = ReadFile(kRoot / "src" / "feed" / "feed_page.cpp");
  std::istringstream in(ReadFile(kRoot / "docs" / "install.md"));
  bool inSection = false;
  std::size_t names = 0;
  static const std::regex selector(R"([.#]([a-z][a-z0-9-]*))");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## The stream's page";
    const std::size_t cell = line.find("| `");
    if (!inSection || cell == std::string::npos || line.find("| ---") != std::string::npos) continue;
    const std::string first = line.substr(cell + 2, line.find(" | ", cell + 2) - cell - 2);
    for (auto it = std::sregex_iterator(first.begin(), first.end(), selector); it != std::sregex_iterator(); ++it) {
      ++names;
      const std::string name = (*it)[1].str();
      const bool styled = page.find("." + name + " ") != std::string::npos ||
                          page.find("." + name + ",") != std::string::npos ||
                          page.find("id=\"" + name + "\"") != std::string::npos;
      EXPECT_TRUE(styled) << "docs/install.md names " << (*it)[0].str() << ", which src/feed/feed_page.cpp does not use";
    }
  }
  EXPECT_GE(names, 8u) << "the stream page's table of parts was not found in docs/install.md";
}

// The checker itself: a reworded message no longer matches.
TEST(GuideMatchesSource, AQuotedLineMatchesOnlyItsMessage) {
  const std::string message = std::string("effect ") + kValue + ": refused (id=" + kValue + " status=" + kValue +
                              "): " + kValue + "\n";
  EXPECT_TRUE(Writes(message, "effect CODE: refused (id=N status=3): game Loading"));
  EXPECT_FALSE(Writes(message, "effect CODE: deferred (id=N status=3): game Loading"));
  EXPECT_FALSE(Writes(std::string(1, kValue), "anything"));
  // A dash stays UTF-8; a tab is written as an escape.
  EXPECT_EQ(AsLogged("a \xE2\x80\x94 b\tc\n"), "a \xE2\x80\x94 b\\tc\n");
  EXPECT_EQ(Unescape(R"(x %u%% \"y\" \xE2\x80\x94)"), "x \x01% \"y\" \xE2\x80\x94");
}

}  // namespace
