#include "game/tick_source.hpp"

#include "platform/clock.hpp"

namespace game {

TickSource PlatformTicks() {
  return [] { return platform::TickCount64(); };
}

}  // namespace game
