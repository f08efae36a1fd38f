#pragma once
// The windows game's parts for CreateNpc's misbehaviours (all of them).
#include "testbed/game/game_world.hpp"

namespace testbed {

[[nodiscard]] NpcMisbehaviourParts WindowsNpcMisbehaviourParts();

}  // namespace testbed
