#pragma once
// The process's undo journal as the bridge's start and the worker call it.
#include "core/game_state.hpp"

namespace effects {

class UndoJournal;

// A new session: the journal beside the log, as the settings ask (before the
// worker starts; reads nothing).
void OpenUndoJournal();
// Once per worker cycle: on the first cycle with the game link ready and the
// state Ready, puts back what an earlier session left.
void RecoverUndoJournal(core::GameState state);

// The process's journal.
UndoJournal& Journal();

}  // namespace effects
