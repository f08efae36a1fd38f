#include "core/undo_journal_binding.hpp"

#include "support/bridge_config.hpp"
#include "support/logger.hpp"
#include "support/undo_journal_file.hpp"

namespace core {
namespace {

// Whether the journal at path holds something for a session to look at (a
// record, or a journal that cannot be read, which its session sets aside).
bool HoldsRecords(const platform::PathString& path) {
  if (platform::PathExistsError(path) != 0) return false;
  support::LoadedJournal loaded = support::LoadJournal(path);
  return loaded.status == support::JournalLoad::Bad ||
         (loaded.status == support::JournalLoad::Loaded && !loaded.records.empty());
}

}  // namespace

platform::PathString UndoJournalPath(const platform::PathString& logFolder,
                                     const std::vector<platform::PathString>& logFolders) {
  if (logFolder.empty()) return {};
  const platform::PathString besideLog = logFolder + support::kUndoJournalFileName;
  const bool here = HoldsRecords(besideLog);
  for (const platform::PathString& folder : logFolders) {
    const platform::PathString elsewhere = folder + support::kUndoJournalFileName;
    if (folder == logFolder || !HoldsRecords(elsewhere)) continue;
    if (!here) {
      support::Logger::log(support::kInfo, "undo journal: the earlier session's journal is in '%s'; kept there",
                           platform::Narrow(elsewhere).c_str());
      return elsewhere;
    }
    support::Logger::log(support::kWarn,
                         "undo journal: another journal with records lies in '%s'; it is read at a start that finds "
                         "none with records beside the log",
                         platform::Narrow(elsewhere).c_str());
  }
  return besideLog;
}

void OpenUndoJournal(effects::UndoJournal& journal, platform::ModuleHandle module) {
  const platform::PathString folder = support::Logger::instance().Folder();
  const bool enabled = support::Config().undoJournal();
  journal.Open(UndoJournalPath(folder, support::LogFolders(module)), enabled);
}

}  // namespace core
