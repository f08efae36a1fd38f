#include "core/undo_journal_binding.hpp"

#include "support/bridge_config.hpp"
#include "support/logger.hpp"
#include "support/undo_journal_file.hpp"

namespace core {

void OpenUndoJournal(effects::UndoJournal& journal) {
  const platform::PathString folder = support::Logger::instance().Folder();
  const bool enabled = support::Config().undoJournal();
  journal.Open(folder.empty() ? folder : folder + support::kUndoJournalFileName, enabled);
}

}  // namespace core
