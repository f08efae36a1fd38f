// morvane-replay's verdicts on sessions recorded by the bridge's own stages
// (a made-up game and a stream of viewers' requests): the same session gives
// 0, a changed answer 1 naming it, a file that is not what the format says 2
// with its line, a file cut short 0 with a note; and the anonymized copy.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "anonymize.hpp"
#include "busy_session.hpp"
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
  }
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
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = original;
    lines[c.line - 1] = c.text;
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
