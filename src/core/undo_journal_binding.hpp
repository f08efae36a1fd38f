#pragma once
// What the bridge's start and the worker do with the bridge's undo journal.
#include "effects/undo_journal.hpp"

namespace core {

// A new session: the journal beside the log, as the settings ask (in
// StartBridge, before the worker starts; reads nothing).
void OpenUndoJournal(effects::UndoJournal& journal);
// Once per worker cycle, ready when the cycle's game state is Ready (which it
// never is before the game link is): on the first such cycle, puts back what
// an earlier session left.
void RecoverUndoJournal(effects::UndoJournal& journal, bool ready);

}  // namespace core
