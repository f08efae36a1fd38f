// The session recorder: the first line, one write per flush, the size cap, the
// bounded buffer, a folder that cannot be written, and bytes that come back
// exactly through the replay's reader.
#include "support/session_recorder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "replay_run.hpp"
#include "session_file.hpp"
#include "support/bridge_config.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace {

using testing_support::LogCapture;
using testing_support::ReadFile;
using testing_support::TempDir;

std::size_t Lines(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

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
  for (const std::string& bytes : {all, std::string("{\"id\":1,\"viewer\":\"Zo\xC3\xAB\"}"), std::string()}) {
    std::string line = "{\"b\":";
    support::AppendJsonBytes(line, bytes);
    line += "}";
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "the file stays printable ASCII";
    const auto object = replay::ParseObject(line);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Find("b")->text, bytes);
  }
}

TEST_F(RecorderFixture, TheFirstLineThenStampedLinesWrittenAtEachFlushAndThePreviousFileKept) {
  std::filesystem::create_directories(dir.path());
  { std::ofstream(path) << "earlier session\n"; }
  support::SessionRecorder recorder([this] { return nowMs; });
  ASSERT_TRUE(recorder.Open(widePath, "\"bridge\":\"1.2.3\"", 1 << 20));
  EXPECT_EQ(ReadFile(dir.path() / "morvane_sb_tcp.session.prev"), "earlier session\n");
  EXPECT_EQ(File(), "{\"format\":\"morvane-session\",\"version\":1,\"bridge\":\"1.2.3\"}\n");

  nowMs = 1250;
  recorder.BeginCycle(250);
  recorder.Note(support::SessionLine("in").Text("b", "{\"id\":7}"));
  EXPECT_EQ(Lines(File()), 1u) << "nothing reaches the file before the cycle's flush";
  recorder.Flush();
  EXPECT_EQ(File().substr(File().find('\n') + 1),
            "{\"t\":250,\"c\":1}\n{\"t\":250,\"c\":1,\"e\":\"in\",\"b\":\"{\\\"id\\\":7}\"}\n");
  recorder.Close();
  EXPECT_NE(File().find("\"e\":\"end\"}\n"), std::string::npos);
  replay::ReadError error;
  const auto read = replay::ReadSession(File(), error);
  ASSERT_TRUE(read) << error.line << ": " << error.what;
  EXPECT_EQ(read->events.size(), 3u);
  EXPECT_NE(read->endLine, 0);
}

TEST_F(RecorderFixture, AtItsCapOneLastLineOneWarnAndNothingMore) {
  support::SessionRecorder recorder([this] { return nowMs; });
  constexpr std::uint64_t kCap = 2000;
  ASSERT_TRUE(recorder.Open(widePath, "", kCap));
  for (int i = 0; i < 200; ++i) {
    recorder.BeginCycle(i);
    recorder.Note(support::SessionLine("take").Num("id", i));
    recorder.Flush();
  }
  recorder.Close();
  const std::string text = File();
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
  support::SessionRecorder recorder([this] { return nowMs; }, 300);
  ASSERT_TRUE(recorder.Open(widePath, "", 1 << 20));
  for (int i = 0; i < 40; ++i) recorder.Note(support::SessionLine("take").Num("id", i));
  const std::uint64_t dropped = recorder.Dropped();
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, 40u);
  recorder.Flush();
  EXPECT_NE(File().find("\"e\":\"dropped\",\"n\":" + std::to_string(dropped) + "}"), std::string::npos) << File();
  // A replay refuses it: it cannot know what the lost lines held.
  EXPECT_EQ(replay::ReplayText(File()).verdict, replay::Verdict::Unusable);
}

TEST_F(RecorderFixture, AFolderThatCannotBeWrittenGivesOneWarnAndNoRecording) {
  support::SessionRecorder recorder([this] { return nowMs; });
  const platform::PathString nowhere = platform::Widen((dir.path() / "no" / "such" / "folder" / "x.session").string());
  EXPECT_FALSE(recorder.Open(nowhere, "", 1 << 20));
  EXPECT_FALSE(recorder.Recording());
  recorder.BeginCycle(1);
  recorder.Note(support::SessionLine("take").Num("id", 1));
  recorder.Flush();
  recorder.Close();
  EXPECT_EQ(log.Count("[WARN] session recording off: '"), 1u) << log.Text();
  EXPECT_EQ(recorder.Cycle(), 1u) << "the cycle count goes on for the worker's clock";
}

TEST(SessionSettings, SessionRecordAndItsCap) {
  struct Case {
    const char* ini;
    bool record;
    unsigned mb;
  };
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
    support::BridgeConfig config;
    config.apply(c.ini);
    EXPECT_EQ(config.sessionRecord(), c.record) << c.ini;
    EXPECT_EQ(config.sessionRecordMB(), c.mb) << c.ini;
  }
}

}  // namespace
