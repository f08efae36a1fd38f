#include "core/bridge_root.hpp"

#include <chrono>

#include "effects/effect_catalog.hpp"

namespace core {

BridgeRoot::BridgeRoot()
    : actions(game, effects::ActionsOf),
      engine(journaledGame_, engineOverlay_, [this](std::string_view code) { state.SetLastEffectLabel(code); },
             [] { return std::chrono::steady_clock::now(); }) {}

}  // namespace core
