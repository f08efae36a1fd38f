#pragma once
// The process's undo journal as the bridge's start and the worker call it.
namespace effects {

class UndoJournal;

// A new session: the journal beside the log, as the settings ask (before the
// worker starts; reads nothing).
void OpenUndoJournal();
// Once per worker cycle, ready when the cycle's game state is Ready: on the
// first such cycle with the game link ready, puts back what an earlier session
// left.
void RecoverUndoJournal(bool ready);

// The process's journal.
UndoJournal& Journal();

}  // namespace effects
