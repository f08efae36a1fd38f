#pragma once
// How the redirected save folder begins: with a copy of the player's ordinary
// save folder (their character, ready to play with effects), or empty.
#include "game/save_path.hpp"

namespace game {

enum class SaveStart { Copy, Fresh };

// The setting of the start under way (Copy until the settings are read).
void SetSaveStart(SaveStart start);

// Called with every rewritten path. The first one of the process decides:
// when the redirected folder does not exist yet and the setting is Copy, the
// ordinary folder is copied into it (the ordinary side is only read), and
// the log says what was copied. Later calls cost one atomic load.
void BeginRedirectedFolder(const SavePathDecision& decision);

}  // namespace game
