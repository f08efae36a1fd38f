#pragma once
// The process's undo journal, bound to the game's values, the effect actions'
// saved originals and the overlay; what the bridge's start and the worker call.
#include "effects/undo_journal.hpp"

namespace core {

// The process's journal (never destroyed).
effects::UndoJournal& ProcessUndoJournal();
// A new session: the journal beside the log, as the settings ask (in
// StartBridge, before the worker starts; reads nothing).
void OpenUndoJournal();
// Once per worker cycle, ready when the cycle's game state is Ready: on the
// first such cycle with the game link ready, puts back what an earlier session
// left.
void RecoverUndoJournal(bool ready);

}  // namespace core
