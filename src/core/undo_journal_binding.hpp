#pragma once
// What the bridge's start and the worker do with the bridge's undo journal.
#include "effects/undo_journal.hpp"

namespace core {

// A new session: the journal beside the log, as the settings ask (in
// StartBridge, before the worker starts; reads nothing). The worker's first
// cycle with the game Ready recovers it.
void OpenUndoJournal(effects::UndoJournal& journal);

}  // namespace core
