// The session recorder: the first line, one write per flush, the size cap, the
// bounded buffer, a folder that cannot be written, and bytes that come back
// exactly through the replay's reader.
#include "support/session_recorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "replay_run.hpp"
#include "session_file.hpp"
#include "support/bridge_config.hpp"
#include "support/log_capture.hpp"
#include "support/session_files.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::TempDir;

// Counts line ends, so a last line that was cut off before its newline is not counted.
std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

// Gives each test a temporary folder, a captured log and a clock it moves by hand through nowMs.
// Members are built in the order they are declared, so dir has to stay before path, and path
// before widePath.
struct RecorderFixture : ::testing::Test {
  LogCapture log;
  TempDir dir;
  std::int64_t nowMs = 1000;
  std::filesystem::path path = dir.path() / "morvane_sb_tcp.session";
  platform::PathString widePath = platform::Widen(path.string());
  std::string File() const { return ReadFile(path); }
};

TEST(SessionBytes, EveryByteComesBackThroughTheReplaysReader) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // All 256 byte values, then JSON text with quotes and UTF-8 in it, then an empty string.
  for (const std::string& bytes : {all, std::string("{\"id\":1,\"viewer\":\"Zo\xC3\xAB\"}"), std::string()}) {
    std::string line = "{\"b\":";
    support::AppendJsonBytes(line, bytes);
    line += "}";
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison, so this
    // catches raw UTF-8 as well as control characters.
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "the file stays printable ASCII";
    const auto object = replay::ParseObject(line);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Find("b")->text, bytes);
  }
}

TEST_F(RecorderFixture, TheFirstLineThenStampedLinesWrittenAtEachFlushAndAnotherFileNeverTouched) {
  std::filesystem::create_directories(dir.path());
  const std::filesystem::path taken = dir.path() / "taken.session";
  { std::ofstream(taken) << "another session\n"; }
  // The lambda reads nowMs at each call, so changing the variable moves the recorder's time.
  support::SessionRecorder recorder([this] { return nowMs; });
  EXPECT_FALSE(recorder.Open(platform::Widen(taken.string()), "", 1 << 20));
  EXPECT_EQ(ReadFile(taken), "another session\n");
  EXPECT_EQ(log.Count("session recording"), 0u) << "a name that is taken is no failure: the caller tries the next";
  // The second argument is put into the first line as it stands, so it must already be a valid
  // JSON member. That line is in the file as soon as Open returns.
  ASSERT_TRUE(recorder.Open(widePath, "\"bridge\":\"1.2.3\"", 1 << 20));
  EXPECT_EQ(File(), "{\"format\":\"morvane-session\",\"version\":2,\"bridge\":\"1.2.3\"}\n");

  nowMs = 1250;
  recorder.BeginCycle(250);
  recorder.Note(support::SessionLine("in").Text("b", "{\"id\":7}"));
  EXPECT_EQ(Lines(File()), 1u) << "nothing reaches the file before the cycle's flush";
  recorder.Flush();
  // Skips the first line. The quotes inside the recorded bytes come out escaped, so a message that
  // is itself JSON stays one string on one line.
  EXPECT_EQ(File().substr(File().find('\n') + 1),
            "{\"t\":250,\"c\":1}\n{\"t\":250,\"c\":1,\"e\":\"in\",\"b\":\"{\\\"id\\\":7}\"}\n");
  recorder.Close();
  EXPECT_NE(File().find("\"e\":\"end\"}\n"), std::string::npos);
  replay::ReadError error;
  const auto read = replay::ReadSession(File(), error);
  ASSERT_TRUE(read) << error.line << ": " << error.what;
  // The three lines after the first: the cycle's own, "in" and "end". An endLine of 0 would mean
  // that the session was not closed.
  EXPECT_EQ(read->events.size(), 3u);
  EXPECT_NE(read->endLine, 0);
}

TEST_F(RecorderFixture, AtItsCapOneLastLineOneWarnAndNothingMore) {
  support::SessionRecorder recorder([this] { return nowMs; });
  // A cycle writes at least 46 bytes in its two lines, so 200 cycles would need more than 9,000
  // and reach this cap early in the loop.
  constexpr std::uint64_t kCap = 2000;
  ASSERT_TRUE(recorder.Open(widePath, "", kCap));
  for (int i = 0; i < 200; ++i) {
    recorder.BeginCycle(i);
    recorder.Note(support::SessionLine("take").Num("id", i));
    recorder.Flush();
  }
  recorder.Close();
  const std::string text = File();
  // The closing "stopped" line counts towards the cap too, so room for it has to be kept back.
  EXPECT_LE(text.size(), kCap);
  EXPECT_NE(text.find("\"e\":\"stopped\",\"why\":\"size cap\"}\n"), std::string::npos);
  EXPECT_EQ(text.find("\"e\":\"end\""), std::string::npos);
  EXPECT_EQ(text.rfind("\"e\":\"stopped\""), text.find("\"e\":\"stopped\"")) << "one last line";
  EXPECT_EQ(log.Count("[WARN] session recording stopped at its size cap"), 1u) << log.Text();
  replay::ReadError error;
  const auto read = replay::ReadSession(text, error);
  ASSERT_TRUE(read) << error.line << ": " << error.what;
  EXPECT_NE(read->stoppedLine, 0);
}

TEST_F(RecorderFixture, AFullBufferDropsLinesAndTheFileCountsThem) {
  // The second argument bounds the buffer. The 40 lines below, some 30 bytes each and with no
  // flush between them, come to about 1,200 and overrun 300.
  support::SessionRecorder recorder([this] { return nowMs; }, 300);
  ASSERT_TRUE(recorder.Open(widePath, "", 1 << 20));
  for (int i = 0; i < 40; ++i) recorder.Note(support::SessionLine("take").Num("id", i));
  const std::uint64_t dropped = recorder.Dropped();
  EXPECT_GT(dropped, 0u);
  // Fewer than 40, so the lines that came before the buffer was full are kept.
  EXPECT_LT(dropped, 40u);
  recorder.Flush();
  EXPECT_NE(File().find("\"e\":\"dropped\",\"n\":" + std::to_string(dropped) + "}"), std::string::npos) << File();
  // A replay refuses it: it cannot know what the lost lines held.
  EXPECT_EQ(replay::ReplayText(File()).verdict, replay::Verdict::Unusable);
}

TEST_F(RecorderFixture, AFolderThatCannotBeWrittenGivesOneWarnAndNoRecording) {
  support::SessionRecorder recorder([this] { return nowMs; });
  // The parent folders do not exist and Open does not create them.
  const platform::PathString nowhere = platform::Widen((dir.path() / "no" / "such" / "folder" / "x.session").string());
  EXPECT_FALSE(recorder.Open(nowhere, "", 1 << 20));
  EXPECT_FALSE(recorder.Recording());
  // These calls still have to work without a recording, so the caller needs no check of its own,
  // and they must add no second warning.
  recorder.BeginCycle(1);
  recorder.Note(support::SessionLine("take").Num("id", 1));
  recorder.Flush();
  recorder.Close();
  EXPECT_EQ(log.Count("[WARN] session recording off: '"), 1u) << log.Text();
  EXPECT_EQ(recorder.Cycle(), 1u) << "the cycle count goes on for the worker's clock";
}

TEST_F(RecorderFixture, AtTheProcessesEndTheClosingLineIsWrittenUnlessAnotherThreadHeldTheBuffer) {
  support::SessionRecorder recorder([this] { return nowMs; });
  ASSERT_TRUE(recorder.Open(widePath, "", 1 << 20));
  recorder.BeginCycle(1);
  recorder.CloseAtProcessExit();
  EXPECT_FALSE(recorder.Recording());
  const std::string text = File();
  // The last line has no nested braces, so the last '{' is its start. Its time is 0 because nowMs
  // has not moved since the recording began.
  EXPECT_EQ(text.substr(text.rfind('{')), "{\"t\":0,\"c\":1,\"e\":\"end\"}\n");
}

// The sessions' files: named by their start, sorted so, the newest kept, a
// file that another process holds left alone, and nothing else in the folder
// touched.
TEST(SessionFiles, TheNewestAreKeptAndNothingHeldOrForeignIsDeleted) {
  TempDir dir;
  std::filesystem::create_directories(dir.path());
  const platform::PathString folder = platform::Widen(dir.path().string() + "/");
  std::vector<std::string> names;
  for (unsigned i = 0; i < 14; ++i) {
    // i from 0 to 9 gives seconds 50 to 59 on the 13th, and 10 to 13 gives 50 to 53 on the 14th.
    // With two files for i = 12, that makes 15 names.
    const platform::LocalTime start{2026, 12, 13 + i / 10, 23, 59, 50 + i % 10};
    for (int attempt = 0; attempt < (i == 12 ? 2 : 1); ++attempt) {
      names.push_back(platform::Narrow(support::SessionFileName(start, attempt)));
      std::ofstream(dir.path() / names.back()) << "x\n";
    }
  }
  EXPECT_EQ(names[0], "morvane_sb_tcp-20261213-235950.session");
  EXPECT_EQ(names[13], "morvane_sb_tcp-20261214-235952-2.session");
  for (const char* foreign : {"morvane_sb_tcp.session", "morvane_sb_tcp.session.prev", "morvane_sb_tcp.log",
                              "morvane_sb_tcp-notes.session", "morvane_sb_tcp-20261213-235950.session.txt"}) {
    std::ofstream(dir.path() / foreign) << "keep\n";
    EXPECT_FALSE(support::IsSessionFileName(platform::Widen(foreign))) << foreign;
  }
  std::vector<std::string> listed;
  for (const auto& name : support::SessionFiles(folder)) listed.push_back(platform::Narrow(name));
  // Sorting the names as plain text would fail here: '-' comes before '.', which would put the
  // "-2" file ahead of the first one of that second.
  EXPECT_EQ(listed, names) << "oldest first, a second session of one second after the first";

  // The second oldest is still written by another process.
  platform::File held = platform::LockFileExclusively(platform::Widen((dir.path() / names[1]).string()));
  // The lock lasts while held is open, so it has to stay open across the pruning.
  ASSERT_TRUE(held.IsOpen());
  // Of 15 files the newest 10 stay. Five are older, and the held one among them is skipped, so
  // four are deleted and 11 remain.
  EXPECT_EQ(support::PruneSessionFiles(folder, 10), 4u);
  std::vector<std::string> left;
  for (const auto& name : support::SessionFiles(folder)) left.push_back(platform::Narrow(name));
  std::vector<std::string> expected{names[1]};
  expected.insert(expected.end(), names.end() - 10, names.end());
  EXPECT_EQ(left, expected);
  // The 11 sessions left and the five foreign files.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 16);
}

TEST(SessionSettings, SessionRecordAndItsCap) {
  struct Case {
    const char* ini;
    bool record;
    unsigned mb;
  };
  // A number out of range or with other text after it is not clamped but ignored, so the size
  // stays at its default of 16. Spaces around '=' and capitals in the word make no difference.
  const Case cases[] = {
      {"", true, 16},
      {"SessionRecord=0", false, 16},
      {"SessionRecord = off", false, 16},
      {"SessionRecord=No", false, 16},
      {"SessionRecord=false\nSessionRecordMB=2", false, 2},
      {"SessionRecordMB=4096", true, 4096},
      {"SessionRecordMB=0", true, 16},
      {"SessionRecordMB=5000", true, 16},
      {"SessionRecordMB=-3", true, 16},
      {"SessionRecordMB=12MB", true, 16},
  };
  for (const Case& c : cases) {
    // A new object for each case, so that no setting carries over from the one before.
    support::BridgeConfig config;
    config.apply(c.ini);
    EXPECT_EQ(config.sessionRecord(), c.record) << c.ini;
    EXPECT_EQ(config.sessionRecordMB(), c.mb) << c.ini;
  }
  // 1000 is still accepted, while 0, 1001 and a word fall back to the default of 10.
  for (const auto& [ini, keep] : {std::pair{"", 10u}, {"SessionKeep=3", 3u}, {"SessionKeep=1000", 1000u},
                                  {"SessionKeep=0", 10u}, {"SessionKeep=1001", 10u}, {"SessionKeep=two", 10u}}) {
    support::BridgeConfig config;
    config.apply(ini);
    EXPECT_EQ(config.sessionKeep(), keep) << ini;
  }
}

}  // namespace
