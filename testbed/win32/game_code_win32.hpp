#pragma once
// The stand-in game's own code in morvane-testbed.exe: the three functions that
// load its static pointers, CreateNpc, and the pointers themselves.
#include <cstdint>

#include "testbed/game/game_world.hpp"

namespace testbed {

// The executable's static pointers.
[[nodiscard]] StaticPointers ExecutablePointers();
// Packs or unpacks the game's code in place (see game_code.hpp).
bool ToggleExecutableCodePacking();

}  // namespace testbed
