// Where a session's undo journal lives: beside the log, unless the journal an
// earlier session left lies in the log's other place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/undo_journal_binding.hpp"
#include "support/temp_dir.hpp"
#include "support/undo_journal_file.hpp"
#include "support/undo_journal_text.hpp"

namespace {

// Each row puts journals into a game folder and a data folder, says where the log is now, and
// checks which folder UndoJournalPath picks. A journal with records beside the log wins. Otherwise
// one in the other folder is taken if it has records or can't be read, and an emptied one there is
// passed over for the log's own place.
TEST(UndoJournalPath, TheJournalIsFoundInEitherOfTheLogsPlaces) {
  const std::string withRecords =
      support::FormatJournal({{"clumsy", {{"strength", 20, 1}, {"dexterity", 15, 1}}, {{"gender", 0}}}});
  // A whole journal with no records, which is not the same as a file of no bytes.
  const std::string empty = support::FormatJournal({});
  // The values double as indexes into folders below, so both must keep the same order.
  enum Where { kGameFolder, kDataFolder };
  struct Case {
    const char* what;
    const char* inGameFolder;  // null: no journal there
    const char* inDataFolder;
    Where logIn;
    Where expected;
  };
  const Case cases[] = {
      {"no journal anywhere", nullptr, nullptr, kGameFolder, kGameFolder},
      {"the log fell back last time, not now", nullptr, "records", kGameFolder, kDataFolder},
      {"the log falls back now, not last time", "records", nullptr, kDataFolder, kGameFolder},
      {"an emptied journal beside the log, records in the other place", "empty", "records", kGameFolder, kDataFolder},
      {"records in both: the log's own", "records", "records", kGameFolder, kGameFolder},
      {"a journal that cannot be read is its session's to set aside", nullptr, "bad", kGameFolder, kDataFolder},
      {"only an emptied journal elsewhere", nullptr, "empty", kGameFolder, kGameFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each row, so no journal of an earlier row is found.
    testing_support::TempDir dir;
    const std::vector<platform::PathString> folders = {platform::Widen(dir.str() + "/game/"),
                                                       platform::Widen(dir.str() + "/data/")};
    std::filesystem::create_directories(dir.path() / "game");
    std::filesystem::create_directories(dir.path() / "data");
    auto put = [&](const char* content, const char* folder) {
      if (content == nullptr) return;
      // Compared as std::string, since comparing the char pointers would not compare the text. Any
      // other word, such as "bad", writes garbage.
      std::string text = std::string(content) == "records" ? withRecords : std::string(content) == "empty" ? empty
                                                                                                         : "garbage";
      testing_support::WriteFile(dir.path() / folder / "morvane_sb_tcp.undo", text);
    };
    put(c.inGameFolder, "game");
    put(c.inDataFolder, "data");
    EXPECT_EQ(core::UndoJournalPath(folders[c.logIn], folders),
              folders[c.expected] + support::kUndoJournalFileName);
  }
  // With no log folder the result is an empty path, not a bare file name.
  EXPECT_EQ(core::UndoJournalPath(u"", {}), u"");
}

}  // namespace
