#pragma once
// The stand-in game's own code in morvane-testbed.exe: the three functions that
// load its static pointers, CreateNpc, and the pointers themselves.
#include <cstdint>
#include <string>

#include "testbed/game/game_code.hpp"

#include "testbed/game/game_world.hpp"

namespace testbed {

// The executable's static pointers.
[[nodiscard]] StaticPointers ExecutablePointers();
// Packs or unpacks the game's code in place (see game_code.hpp).
bool ToggleExecutableCodePacking();

// Whether the executable's game code is what game/game_code.cpp describes,
// where it says (the other builds are made from that description).
[[nodiscard]] bool CheckExecutableGameCode(std::string& error);
// Turns the (unpacked) game code into the build asked for.
bool ApplyExecutableGameBuild(GameBuild build);
// The executable's image as it is in memory, written as a file whose sections
// lie at their RVAs (for morvane-gamecheck).
[[nodiscard]] bool WriteExecutableImage(const std::string& path, std::string& error);

}  // namespace testbed
