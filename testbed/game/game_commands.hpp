#pragma once
// The console commands of the game itself: state, set, load, die, revive,
// online, unlink, relink, anchors, enemy, map, npcfault and spawns.
#include <vector>

#include "testbed/console.hpp"
#include "testbed/game/game_world.hpp"

namespace testbed {

[[nodiscard]] std::vector<Command> GameCommands(GameWorld& world);

}  // namespace testbed
