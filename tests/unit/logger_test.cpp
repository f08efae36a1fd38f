/*
 * Checks where the log file lands, how earlier runs' files are kept, and what each line looks
 * like. The fixture points the module path and XDG_DATA_HOME into a temporary folder, so the
 * choice between the library's folder and the data folder is made inside it. A test opens a
 * LogFile, logs, closes it and then reads the file back as one string. Since Open writes the
 * version line first, tests that measure a message skip to the text after the first line feed.
 */
#include "support/logger.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "platform/standin.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

int moduleToken = 0;

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::standin::Reset();
    platform::standin::SetModulePath(dir.str() + "/morvane_sb_tcp.so");
    // The old value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the environment changes.
    const char* old = std::getenv("XDG_DATA_HOME");
    savedXdg = old ? old : "";
    hadXdg = old != nullptr;
    setenv("XDG_DATA_HOME", (dir.str() + "/xdg").c_str(), 1);
  }
  void TearDown() override {
    // A variable that was set but empty and one that was not set both leave savedXdg empty; hadXdg
    // tells them apart, so the environment goes back exactly as it was.
    if (hadXdg) {
      setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    platform::standin::Reset();
  }
  std::string LogText() const { return ReadFile(dir.path() / "morvane_sb_tcp.log"); }

  TempDir dir;
  std::string savedXdg;
  bool hadXdg = false;
};

TEST_F(LoggerTest, FirstLineIsTheVersionAndLinesCarryTimeAndLevel) {
  support::LogFile log;
  log.Open(&moduleToken);
  log.Log(support::kInfo, "hello %d", 7);
  log.Log(support::kWarn, "w");
  log.Log(support::kError, "e");
  log.Log(support::kVerb, "v");
  log.Log(7, "odd level");
  log.Close();
  std::string text = LogText();
  // regex_match must cover the whole text, so an extra or missing line fails too. The line breaks
  // inside the raw string match the file's line feeds, and level 7, which has no name, comes out
  // as [?].
  std::regex expected(
      R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] \[INFO\] morvane-sb-tcp version 1\.0\.0
\[[^\]]+\] \[INFO\] hello 7
\[[^\]]+\] \[WARN\] w
\[[^\]]+\] \[ERROR\] e
\[[^\]]+\] \[VERB\] v
\[[^\]]+\] \[\?\] odd level
)");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST_F(LoggerTest, EachOpenRotatesOnePredecessor) {
  // The second open moves "first" to .prev; the third replaces that with "second" and starts a new
  // log for "third".
  for (const char* run : {"first", "second", "third"}) {
    support::LogFile log;
    log.Open(&moduleToken);
    log.Log(support::kInfo, "%s run", run);
    log.Close();
  }
  EXPECT_NE(LogText().find("third run"), std::string::npos);
  std::string prev = ReadFile(dir.path() / "morvane_sb_tcp.log.prev");
  EXPECT_NE(prev.find("second run"), std::string::npos);
  EXPECT_EQ(prev.find("first run"), std::string::npos);
}

TEST_F(LoggerTest, LongMessageIsCutTo1022BytesAndAFeed) {
  support::LogFile log;
  log.Open(&moduleToken);
  std::string longText(2000, 'x');
  log.Log(support::kInfo, "%s", longText.c_str());
  log.Log(support::kInfo, "after");
  log.Close();
  std::string text = LogText();
  std::size_t start = text.find('\n') + 1;
  std::size_t end = text.find('\n', start);
  // The limit counts the line's prefix: 22 bytes of time stamp with its space and 7 of "[INFO] "
  // leave 993 of the 2000 x's. The line feed comes on top of the 1022.
  EXPECT_EQ(end - start, 1022u);
  EXPECT_NE(text.find("] after\n", end), std::string::npos);
}

// Whatever a logged text holds (a viewer's name, a code, a path), it cannot
// start a line of its own: control characters are written as escapes.
TEST_F(LoggerTest, ControlCharactersInLoggedTextsAreEscaped) {
  support::LogFile log;
  log.Open(&moduleToken);
  const std::string forged = "x\n[2026-01-01 00:00:00] [ERROR] forged";
  log.Log(support::kWarn, "effect %s: unknown code", forged.c_str());
  log.LogNarrow(0, "viewer\r\n[2026-01-01 00:00:00] [ERROR] forged\t\x01\x7F");
  log.Log(support::kInfo, "ends in its own line feed\n");
  log.Close();
  std::string text = LogText();
  EXPECT_EQ(text.find("\n[2026-01-01 00:00:00] [ERROR]"), std::string::npos) << text;
  EXPECT_NE(text.find("] [WARN] effect x\\n[2026-01-01 00:00:00] [ERROR] forged: unknown code\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("] [VERB] viewer\\r\\n[2026-01-01 00:00:00] [ERROR] forged\\t\\x01\\x7F\n"), std::string::npos)
      << text;
  // A line feed that ends a message forges nothing: it stays, an empty line after.
  EXPECT_NE(text.find("] [INFO] ends in its own line feed\n\n"), std::string::npos) << text;
}

// A long line is cut at a character boundary (and never inside an escape).
TEST_F(LoggerTest, ALongLineIsCutBetweenCharacters) {
  support::LogFile log;
  log.Open(&moduleToken);
  const std::string characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x99\x82", "\t"};
  for (const std::string& c : characters) {
    // Each pad shifts the characters by one byte against the limit, so a cut at a fixed byte would
    // split a character of several bytes at some pad. Four kinds with four pads give the 16 lines
    // counted at the end.
    for (std::size_t pad = 0; pad < 4; ++pad) {
      std::string message(pad, 'p');
      while (message.size() < 1100) message += c;
      log.Log(support::kInfo, "%s", message.c_str());
    }
  }
  log.Close();
  std::string text = LogText();
  std::size_t start = text.find('\n') + 1;
  int lines = 0;
  for (std::size_t end = text.find('\n', start); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    std::string line = text.substr(start, end - start);
    SCOPED_TRACE(line.substr(line.size() - 8));
    ++lines;
    EXPECT_LE(line.size(), 1022u);
    // Dropping a split character loses at most 3 bytes. With the four-byte character and a pad of
    // 2, the 993 bytes after the prefix hold 2 + 247 * 4 = 990, which makes a line of 1019.
    EXPECT_GE(line.size(), 1019u);
    // The line ends on a whole character: what is left after it would be a
    // character of the message's kind, or an escape, cut.
    const std::string tail = line.substr(line.size() - 4);
    EXPECT_TRUE(tail == "\xF0\x9F\x99\x82" || tail.substr(1) == "\xE2\x82\xAC" || tail.substr(2) == "\xC3\xA9" ||
                tail.substr(2) == "\\t")
        << tail;
  }
  EXPECT_EQ(lines, 16);
}

// When ".prev" cannot be removed, the last run's log is kept under another
// name, or else the new run goes on after it: it is never overwritten.
TEST_F(LoggerTest, APredecessorThatCannotMakeWayIsNeverOverwritten) {
  // A folder with something in it cannot be deleted or renamed over.
  auto block = [&](const char* name) {
    std::filesystem::create_directories(dir.path() / name / "x");
  };
  block("morvane_sb_tcp.log.prev");
  testing_support::WriteFile(dir.path() / "morvane_sb_tcp.log", "LAST RUN\n");
  {
    support::LogFile log;
    log.Open(&moduleToken);
    log.Log(support::kInfo, "second run");
    log.Close();
  }
  EXPECT_EQ(ReadFile(dir.path() / "morvane_sb_tcp.log.prev2"), "LAST RUN\n");
  EXPECT_EQ(LogText().find("LAST RUN"), std::string::npos);
  EXPECT_NE(LogText().find("second run"), std::string::npos);

  // The file has to go first, since a folder cannot be created under a name that a file holds.
  std::filesystem::remove(dir.path() / "morvane_sb_tcp.log.prev2");
  block("morvane_sb_tcp.log.prev2");
  {
    support::LogFile log;
    log.Open(&moduleToken);
    log.Log(support::kInfo, "third run");
    log.Close();
  }
  std::string text = LogText();
  EXPECT_NE(text.find("] [INFO] second run\n"), std::string::npos) << text;
  EXPECT_LT(text.find("second run"), text.find("third run")) << text;
  // The search starts at "second run" to pass over that run's own version line; a match after it
  // shows that the third run appended its own.
  EXPECT_NE(text.find("] [INFO] morvane-sb-tcp version", text.find("second run")), std::string::npos) << text;
}

TEST_F(LoggerTest, NarrowTextIsWrittenAsItIsUpToItsFirstZeroAndChoosesTheLevel) {
  support::LogFile log;
  log.Open(&moduleToken);
  log.LogNarrow(1, "caf\xE9 \xAC");  // the link's narrowing of "caf\u00e9 \u20ac"
  log.LogNarrow(0, "trace");
  // The length is given because a view built from the bare literal would end at the zero byte, and
  // the logger would never see "here".
  log.LogNarrow(0, std::string_view("cut\0here", 8));
  log.Close();
  std::string text = LogText();
  EXPECT_NE(text.find("[WARN] caf\xE9 \xAC\n"), std::string::npos);
  EXPECT_NE(text.find("[VERB] trace\n"), std::string::npos);
  EXPECT_NE(text.find("[VERB] cut\n"), std::string::npos);
  EXPECT_EQ(text.find("here"), std::string::npos);
}

TEST_F(LoggerTest, NothingIsWrittenAfterCloseOrBeforeOpen) {
  support::LogFile log;
  log.Log(support::kInfo, "before");
  log.Open(&moduleToken);
  log.Open(&moduleToken);  // a second open changes nothing
  log.Close();
  log.Log(support::kInfo, "after");
  EXPECT_FALSE(log.IsOpen());
  std::string text = LogText();
  EXPECT_EQ(text.find("before"), std::string::npos);
  EXPECT_EQ(text.find("after"), std::string::npos);
  // The single line feed belongs to the version line: the second Open added no other, and no .prev
  // shows that it did not rotate either.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "morvane_sb_tcp.log.prev"));
}

TEST_F(LoggerTest, FallsBackToTheDataFolderAndRotatesThere) {
  // A library folder that cannot take the log (it does not exist).
  platform::standin::SetModulePath(dir.str() + "/missing/morvane_sb_tcp.so");
  // Nothing here creates the xdg folder, so the first Open has to make the whole fallback path;
  // the second finds a log there to rotate.
  for (const char* run : {"one", "two"}) {
    support::LogFile log;
    log.Open(&moduleToken);
    log.Log(support::kInfo, "%s", run);
    log.Close();
  }
  auto fallback = dir.path() / "xdg" / "morvane-sb-tcp";
  EXPECT_NE(ReadFile(fallback / "morvane_sb_tcp.log").find("two"), std::string::npos);
  EXPECT_NE(ReadFile(fallback / "morvane_sb_tcp.log.prev").find("one"), std::string::npos);
}

TEST_F(LoggerTest, WithoutModuleTheDataFolderIsUsed) {
  std::filesystem::create_directories(dir.path() / "xdg");
  support::LogFile log;
  // Without an address there is no library folder to look up, so the module path set by the
  // fixture plays no part.
  log.Open(nullptr);
  log.Log(support::kInfo, "from nowhere");
  log.Close();
  EXPECT_NE(ReadFile(dir.path() / "xdg" / "morvane-sb-tcp" / "morvane_sb_tcp.log").find("from nowhere"),
            std::string::npos);
}

}  // namespace
