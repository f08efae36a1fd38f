// morvane-replay's verdicts on sessions recorded by the bridge's own stages
// (a made-up game and a stream of viewers' requests): the same session gives
// 0, a changed answer 1 naming it, a file that is not what the format says 2
// with its line, a file cut short 0 with a note; and the anonymized copy.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "anonymize.hpp"
#include "busy_session.hpp"
#include "platform/utf8.hpp"
#include "replay_run.hpp"
#include "support/temp_dir.hpp"

namespace {

using replay::Verdict;
using testing_support::ReadFile;
using testing_support::TempDir;

std::string Generate(const replay::BusySession& session) {
  TempDir dir;
  const auto path = dir.path() / "busy.session";
  EXPECT_TRUE(replay::RecordBusySession(platform::Widen(path.string()), session));
  return ReadFile(path);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The first recorded answer (not an expiry's) with this status, and its line's index.
std::size_t FindAnswer(const std::vector<std::string>& lines, const std::string& status) {
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].find("\"e\":\"out\"") != std::string::npos && lines[i].find("\"x\":") == std::string::npos &&
        lines[i].find("\\\"status\\\":" + status) != std::string::npos && lines[i].find("type") == std::string::npos) {
      return i;
    }
  }
  return 0;
}

const std::string& Busy() {
  static const std::string text = Generate({3000, 300, 7, true});
  return text;
}

TEST(SessionReplay, RecordedSessionsReplayTheSame) {
  for (std::uint32_t seed : {1u, 2u, 3u, 4u}) {
    const std::string text = Generate({4000, 400, seed, true});
    const replay::ReplayReport report = replay::ReplayText(text);
    EXPECT_EQ(report.verdict, Verdict::Same) << "seed " << seed << ": " << report.difference;
    EXPECT_GT(report.compared, 300u) << "seed " << seed;
    EXPECT_EQ(report.notes, "") << "seed " << seed;
    // An editor's byte-order mark changes nothing.
    EXPECT_EQ(replay::ReplayText("\xEF\xBB\xBF" + text).verdict, Verdict::Same) << "seed " << seed;
  }
}

// A stop that comes in while the worker takes a cycle's requests is taken
// where the queue had it, not before the take it came after.
TEST(SessionReplay, ARequestThatArrivesBetweenTakesIsTakenWhereTheQueueHadIt) {
  const std::vector<std::string> lines = SplitLines(Busy());
  std::size_t between = 0;
  for (std::size_t i = 1; i + 2 < lines.size(); ++i) {
    if (lines[i].find("\"e\":\"take\"") != std::string::npos &&
        lines[i + 1].find("\"e\":\"in\"") != std::string::npos &&
        lines[i + 2].find("\"e\":\"arrive\"") != std::string::npos) {
      ++between;
    }
  }
  EXPECT_GT(between, 5u) << "the busy session has arrivals between takes";
  const replay::ReplayReport report = replay::ReplayText(Busy());
  EXPECT_EQ(report.verdict, Verdict::Same) << report.difference;
}

TEST(SessionReplay, AChangedStatusIsADifferenceNamingItsLineIdAndBothStatuses) {
  std::vector<std::string> lines = SplitLines(Busy());
  const std::size_t at = FindAnswer(lines, "0");
  ASSERT_NE(at, 0u);
  const std::string recorded = "\\\"status\\\":0";
  lines[at].replace(lines[at].find(recorded), recorded.size(), "\\\"status\\\":3");
  const std::smatch id = [&] {
    std::smatch m;
    std::regex_search(lines[at], m, std::regex(R"(\{\\"id\\":(\d+),)"));
    return m;
  }();
  ASSERT_FALSE(id.empty());
  const replay::ReplayReport report = replay::ReplayText(Join(lines));
  EXPECT_EQ(report.verdict, Verdict::Different);
  EXPECT_EQ(report.difference.rfind("line " + std::to_string(at + 1) + ": request " + id[1].str(), 0), 0u)
      << report.difference;
  EXPECT_NE(report.difference.find("(status 3), replayed"), std::string::npos) << report.difference;
  EXPECT_NE(report.difference.find("(status 0)"), std::string::npos) << report.difference;
}

TEST(SessionReplay, EveryKindOfChangeToTheAnswersIsADifference) {
  const std::vector<std::string> original = SplitLines(Busy());
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> change;
  };
  const Case cases[] = {
      {"an answer missing", [](auto& lines) { lines.erase(lines.begin() + static_cast<long>(FindAnswer(lines, "0"))); }},
      {"an answer twice",
       [](auto& lines) {
         const std::size_t at = FindAnswer(lines, "0");
         lines.insert(lines.begin() + static_cast<long>(at), lines[at]);
       }},
      {"a time remaining off by a second",
       [](auto& lines) {
         for (auto& line : lines) {
           const std::size_t at = line.find("timeRemaining\\\":");
           if (at == std::string::npos) continue;
           line.insert(at + 16, "1");  // 8000 -> 18000
           return;
         }
       }},
      {"a time remaining moved by one cycle",
       [](auto& lines) {
         for (auto& line : lines) {
           const std::size_t at = line.find("timeRemaining\\\":");
           if (at == std::string::npos) continue;
           const std::size_t begin = at + 16;
           const std::size_t end = line.find_first_not_of("0123456789", begin);
           line.replace(begin, end - begin, std::to_string(std::stoll(line.substr(begin, end - begin)) + 100));
           return;
         }
       }},
      {"an apply's quantity changed",
       [](auto& lines) {
         for (auto& line : lines) {
           if (line.find("\"e\":\"apply\"") != std::string::npos && line.find("\"q\":2,") != std::string::npos) {
             line.replace(line.find("\"q\":2,"), 6, "\"q\":3,");
             return;
           }
         }
       }},
      {"an apply's keep changed",
       [](auto& lines) {
         for (auto& line : lines) {
           if (line.find("\"e\":\"apply\"") != std::string::npos && line.find("\"keep\":0") != std::string::npos) {
             line.replace(line.find("\"keep\":0"), 8, "\"keep\":1");
             return;
           }
         }
       }},
      {"a game update changed",
       [](auto& lines) {
         for (auto& line : lines) {
           const std::size_t at = line.find("\\\"state\\\":1");
           if (line.find("\"e\":\"out\"") != std::string::npos && at != std::string::npos) {
             line.replace(at, 11, "\\\"state\\\":-6");
             return;
           }
         }
       }},
      {"an apply's result changed",
       [](auto& lines) {
         for (auto& line : lines) {
           const std::size_t at = line.find("\"e\":\"apply\"");
           if (at != std::string::npos && line.find("\"r\":0}") != std::string::npos) {
             line.replace(line.find("\"r\":0}"), 6, "\"r\":1}");
             return;
           }
         }
       }},
      {"the player's death taken out",
       [](auto& lines) {
         for (std::size_t i = 0; i < lines.size(); ++i) {
           if (lines[i].find("\"k\":\"alive\",\"v\":0") != std::string::npos) {
             lines.erase(lines.begin() + static_cast<long>(i));
             return;
           }
         }
       }},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = original;
    c.change(lines);
    ASSERT_NE(lines, original) << c.what;
    const replay::ReplayReport report = replay::ReplayText(Join(lines));
    EXPECT_EQ(report.verdict, Verdict::Different) << c.what;
    EXPECT_EQ(report.difference.rfind("line ", 0), 0u) << c.what << ": " << report.difference;
    if (std::string(c.what) == "a game update changed") {
      EXPECT_NE(report.difference.find(": game update: recorded"), std::string::npos) << report.difference;
    }
  }
}

TEST(SessionReplay, AFileItCannotUseIsExitTwoWithTheLine) {
  const std::vector<std::string> original = SplitLines(Busy());
  struct Case {
    const char* what;
    std::size_t line;  // 1-based
    std::string text;
    const char* says;
  };
  const std::size_t middle = original.size() / 2;
  const Case cases[] = {
      {"garbage", middle, "#!garbage%%", "not a JSON object"},
      {"an unknown event", middle, "{\"t\":5,\"c\":99999999,\"e\":\"teleport\"}", "unknown event"},
      {"an event without its field", middle, "{\"t\":5,\"c\":99999999,\"e\":\"apply\",\"code\":\"hp1\"}", "without"},
      {"another version", 1, "{\"format\":\"morvane-session\",\"version\":99}", "format version 99"},
      {"not a recording", 1, "{\"hello\":1}", "not a session recording"},
      // Lines were lost before it: never told as a difference the bridge did not make.
      {"dropped lines", 2, "{\"t\":0,\"c\":0,\"e\":\"dropped\",\"n\":3}", "lost 3 events before it"},
      {"no cycle at all", 1, original[0], "no worker cycle"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = original;
    lines[c.line - 1] = c.text;
    if (std::string(c.what) == "no cycle at all") lines.resize(1);
    const replay::ReplayReport report = replay::ReplayText(Join(lines));
    EXPECT_EQ(report.verdict, Verdict::Unusable) << c.what;
    EXPECT_EQ(report.difference.rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << c.what << ": " << report.difference;
    EXPECT_NE(report.difference.find(c.says), std::string::npos) << c.what << ": " << report.difference;
  }
}

TEST(SessionReplay, AFileCutInItsLastLineReplaysUpToTheLineBeforeAndSaysSo) {
  // The game ended in the middle of a write: no closing line, the last one half there.
  const std::string text = Generate({3000, 300, 9, false});
  const std::vector<std::string> lines = SplitLines(text);
  const std::string cut = text.substr(0, text.size() - lines.back().size() / 2 - 1);
  const replay::ReplayReport report = replay::ReplayText(cut);
  EXPECT_EQ(report.verdict, Verdict::Same) << report.difference;
  EXPECT_NE(report.notes.find("the file ends in the middle of line " + std::to_string(lines.size()) + " (cut short)"),
            std::string::npos)
      << report.notes;
}

// The strings of a message, keys marked, as a regular expression finds them
// (the judge's own reading, not the anonymizer's).
std::vector<std::pair<std::string, bool>> Strings(const std::string& message) {
  static const std::regex kString(R"re("((?:[^"\\]|\\.)*)"\s*(:?))re");
  std::vector<std::pair<std::string, bool>> found;
  for (auto it = std::sregex_iterator(message.begin(), message.end(), kString); it != std::sregex_iterator(); ++it) {
    found.emplace_back((*it)[1].str(), (*it)[2].length() != 0);
  }
  return found;
}

// Hostile names: a number, codes, JSON keys, a name inside another, a name
// like a pseudonym, one that is not UTF-8, right-to-left, one byte. The copy
// replays the same, keeps every key, every code and every number, and gives
// each other string one pseudonym, the same one for the same text, never one
// text's pseudonym to another, never a text the file had.
TEST(SessionReplay, AnonymizingHostileNamesKeepsWhatTheBridgeReadsAndReplaysTheSame) {
  replay::BusySession session{3000, 400, 11, true};
  session.viewers = {"500", "hp1", "status", "id", "code", "Ann", "Annabelle", "viewer2", "Zo\xEB",
                     "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "a", "\xC3"};
  const std::string text = Generate(session);
  ASSERT_EQ(replay::ReplayText(text).verdict, Verdict::Same);
  replay::ReadError error;
  const auto copy = replay::Anonymize(text, error);
  ASSERT_TRUE(copy) << error.what;
  const replay::ReplayReport report = replay::ReplayText(*copy);
  EXPECT_EQ(report.verdict, Verdict::Same) << report.difference;

  const auto original = replay::ReadSession(text, error);
  const auto anonymized = replay::ReadSession(*copy, error);
  ASSERT_TRUE(original && anonymized);
  ASSERT_EQ(original->events.size(), anonymized->events.size());
  std::set<std::string> texts;
  for (const auto& event : original->events) {
    if (event.kind == "in") {
      for (const auto& [raw, key] : Strings(event.Text("b"))) texts.insert(raw);
    }
  }
  const std::regex pseudonym("viewer[0-9]+\xFF?");
  std::map<std::string, std::string> forward, backward;
  std::size_t renamed = 0;
  for (std::size_t i = 0; i < original->events.size(); ++i) {
    const auto& before = original->events[i];
    const auto& after = anonymized->events[i];
    if (before.kind != "in") {
      EXPECT_EQ(replay::WriteObject(before.fields), replay::WriteObject(after.fields)) << "line " << before.line;
      continue;
    }
    const auto was = Strings(before.Text("b"));
    const auto now = Strings(after.Text("b"));
    ASSERT_EQ(was.size(), now.size()) << after.Text("b");
    for (std::size_t k = 0; k < was.size(); ++k) {
      const auto& [from, key] = was[k];
      const std::string& to = now[k].first;
      if (from == to) {
        // Kept: a key, an empty text, or what the bridge reads (the code, here).
        const bool isCode = k > 0 && was[k - 1].first == "code" && was[k - 1].second;
        EXPECT_TRUE(key || from.empty() || isCode) << "kept \"" << from << "\" in " << before.Text("b");
        continue;
      }
      ++renamed;
      EXPECT_FALSE(key) << from;
      EXPECT_TRUE(std::regex_match(to, pseudonym)) << to;
      EXPECT_EQ(texts.count(to), 0u) << to << " was already in the file";
      EXPECT_EQ(to.back() == '\xFF', !platform::utf8::IsWellFormed(from)) << "not UTF-8 stays not UTF-8: " << from;
      EXPECT_EQ(forward.emplace(from, to).first->second, to) << from;
      EXPECT_EQ(backward.emplace(to, from).first->second, from) << to;
    }
    // No name is left in what the app sent, other than as the code the bridge reads.
    for (const std::string& name : {std::string("Annabelle"), std::string("Zo\xEB"), std::string("_real"),
                                    std::string("thanks"), std::string("user-")}) {
      EXPECT_EQ(after.Text("b").find(name), std::string::npos) << name << " in " << after.Text("b");
    }
  }
  EXPECT_GT(renamed, 400u);
  EXPECT_GE(forward.size(), session.viewers.size());
}

TEST(SessionReplay, TheAnonymizedCopyHoldsNoViewerNameAndReplaysTheSame) {
  const std::string text = Busy();
  for (const char* name : {"Ann", "Cleo", "Zo\\u00c3\\u00ab"}) ASSERT_NE(text.find(name), std::string::npos) << name;
  replay::ReadError error;
  const auto copy = replay::Anonymize(text, error);
  ASSERT_TRUE(copy) << error.what;
  for (const char* name : {"Ann", "Bo\\", "Cleo", "Dan", "Eve", "Zo\\u00c3\\u00ab"}) {
    EXPECT_EQ(copy->find(name), std::string::npos) << name;
  }
  EXPECT_NE(copy->find("viewer1"), std::string::npos);
  EXPECT_EQ(SplitLines(*copy).size(), SplitLines(text).size());
  const replay::ReplayReport report = replay::ReplayText(*copy);
  EXPECT_EQ(report.verdict, Verdict::Same) << report.difference;
  // The same name gets the same pseudonym every time, in every copy.
  EXPECT_EQ(replay::Anonymize(text, error), copy);
}

}  // namespace
