// The undo journal on disk: a writer killed at any instant of an update leaves
// a whole journal, old or new; a failed update changes nothing; a journal that
// cannot be used is told apart from none at all.
#include "support/undo_journal_file.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace {

using support::JournalLoad;
using support::JournalRecord;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr const char* kWriterEnv = "MORVANE_JOURNAL_WRITER";

// Two journals of different sizes, so that a torn update would show.
std::vector<JournalRecord> Small() { return {{"clumsy", {{"strength", 20, 1}, {"dexterity", 15, 1}}, {{"gender", 0}}}}; }
std::vector<JournalRecord> Large() {
  std::vector<JournalRecord> records;
  for (int i = 0; i < 40; ++i) {
    records.push_back({"code" + std::to_string(i), {{"slot_" + std::to_string(i % 6), i, 110000}}, {{"playthrough", i, i}}});
  }
  return records;
}

platform::PathString Wide(const std::filesystem::path& path) { return platform::Widen(path.string()); }

// Not a test of its own: the writer that KilledWriterLeavesAWholeJournal
// starts in a child process and kills. It updates the journal back and forth
// until it is killed.
TEST(UndoJournalFileWriter, UpdatesUntilKilled) {
  const char* path = std::getenv(kWriterEnv);
  if (path == nullptr) GTEST_SKIP() << "runs only as the writer of KilledWriterLeavesAWholeJournal";
  const std::string small = support::FormatJournal(Small());
  const std::string large = support::FormatJournal(Large());
  for (unsigned n = 0;; ++n) (void)support::WriteFileAtomically(platform::Widen(path), n % 2 ? large : small);
}

TEST(UndoJournalFile, KilledWriterLeavesAWholeJournal) {
  TempDir dir;
  const auto journal = dir.path() / "morvane_sb_tcp.undo";
  ASSERT_TRUE(support::WriteFileAtomically(Wide(journal), support::FormatJournal(Small())));
  const std::string small = support::FormatJournal(Small());
  const std::string large = support::FormatJournal(Large());
  std::mt19937 random(20261213);
  for (int round = 0; round < 30; ++round) {
    testing_support::ChildProcess writer;
    ASSERT_TRUE(writer.Start({"/proc/self/exe", "--gtest_filter=UndoJournalFileWriter.*"}, dir.str(),
                             {std::string(kWriterEnv) + "=" + journal.string()}));
    // The writer is in its loop once the large journal has appeared (its
    // second update); then it is killed a random moment later.
    // (The large journal is seen once: the next read may already find the small one again.)
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool going = false;
    while (!(going = ReadFile(journal) == large) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(going) << "round " << round << ": the writer never got going";
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    writer.Kill();
    const std::string text = ReadFile(journal);
    ASSERT_TRUE(text == small || text == large) << "round " << round << ": a torn journal of " << text.size() << " bytes";
    ASSERT_EQ(support::LoadJournal(Wide(journal)).status, JournalLoad::Loaded) << "round " << round;
  }
}

TEST(UndoJournalFile, AFailedUpdateChangesNothing) {
  TempDir dir;
  // No folder to write the temporary file in.
  EXPECT_FALSE(support::WriteFileAtomically(Wide(dir.path() / "missing" / "morvane_sb_tcp.undo"), "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
  // The rename fails: a folder stands where the journal goes. The temporary
  // file goes away again.
  std::filesystem::create_directory(dir.path() / "morvane_sb_tcp.undo");
  EXPECT_FALSE(support::WriteFileAtomically(Wide(dir.path() / "morvane_sb_tcp.undo"), "x"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "morvane_sb_tcp.undo.tmp"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "morvane_sb_tcp.undo"));
}

TEST(UndoJournalFile, LoadsWholeJournalsAndTellsTheRestApart) {
  TempDir dir;
  const auto journal = dir.path() / "morvane_sb_tcp.undo";
  EXPECT_EQ(support::LoadJournal(Wide(journal)).status, JournalLoad::Absent);
  const std::string text = support::FormatJournal(Small());
  WriteFile(journal, text);
  const auto loaded = support::LoadJournal(Wide(journal));
  ASSERT_EQ(loaded.status, JournalLoad::Loaded);
  ASSERT_EQ(loaded.records.size(), 1u);
  EXPECT_EQ(loaded.records[0].values[1].name, "dexterity");
  for (const std::string& bad : {text.substr(0, text.size() - 1), std::string(), std::string(300000, 'x')}) {
    WriteFile(journal, bad);
    EXPECT_EQ(support::LoadJournal(Wide(journal)).status, JournalLoad::Bad) << bad.size() << " bytes";
  }
  // Set aside, over an older one.
  WriteFile(dir.path() / "morvane_sb_tcp.undo.bad", "older");
  EXPECT_TRUE(support::SetAsideBadJournal(Wide(journal)));
  EXPECT_FALSE(std::filesystem::exists(journal));
  EXPECT_EQ(ReadFile(dir.path() / "morvane_sb_tcp.undo.bad").size(), 300000u);
  // There but not readable (held by another program on Windows; a folder
  // stands in here): not a bad journal, and not set aside.
  std::filesystem::create_directory(journal);
  EXPECT_EQ(support::LoadJournal(Wide(journal)).status, JournalLoad::Unreadable);
}

// One game process holds the journal: another one's lock is refused until the
// first lets go (or ends: the system closes its file).
TEST(UndoJournalFile, OneProcessHoldsTheJournal) {
  TempDir dir;
  const auto journal = Wide(dir.path() / "morvane_sb_tcp.undo");
  platform::File first = support::LockJournal(journal);
  ASSERT_TRUE(first.IsOpen());
  EXPECT_FALSE(support::LockJournal(journal).IsOpen());
  first.Close();
  EXPECT_TRUE(support::LockJournal(journal).IsOpen());
}

}  // namespace
