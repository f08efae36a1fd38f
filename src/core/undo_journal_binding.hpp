#pragma once
// What the bridge's start and the worker do with the bridge's undo journal.
#include <vector>

#include "effects/undo_journal.hpp"
#include "platform/files.hpp"

namespace core {

// A new session: the journal beside the log, or where an earlier session left
// it, as the settings ask (in StartBridge, before the worker starts; reads
// nothing but whether the files are there). The worker's first cycle with the
// game Ready recovers it.
void OpenUndoJournal(effects::UndoJournal& journal, platform::ModuleHandle module);

// The journal's path for a session whose log lies in logFolder, the log's
// possible folders being logFolders (each with its separator): beside the log,
// unless no journal with records is there and one an earlier session left lies
// beside another of the log's places (the log fell back to another folder
// then, or does now): that one stays where it is. Empty when there is no log
// folder.
[[nodiscard]] platform::PathString UndoJournalPath(const platform::PathString& logFolder,
                                                   const std::vector<platform::PathString>& logFolders);

}  // namespace core
