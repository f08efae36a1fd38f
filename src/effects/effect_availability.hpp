#pragma once
// Which effects a game build can run: every effect on the game needs the game
// link's two signatures, and some need one more of their own (the effect
// table's actions say which). The bridge's verdict at the game link's start and
// morvane-gamecheck both read it.
#include <cstdint>
#include <string_view>
#include <vector>

#include "game/signatures.hpp"

namespace effects {

// The signature bits a code needs (game/signatures.hpp); 0 for a code that is
// not an effect on the game (diagnostics, stop-all, unknown codes).
[[nodiscard]] std::uint32_t SignaturesNeeded(std::string_view code);
// The first signature code needs that found lacks, or null.
[[nodiscard]] const game::GameSignature* MissingSignature(std::string_view code, std::uint32_t found);

struct UnavailableEffect {
  std::string_view code;
  const game::GameSignature* missing = nullptr;
};
// The catalogue's effects that cannot work with the signatures found, in
// catalogue order.
[[nodiscard]] std::vector<UnavailableEffect> UnavailableEffects(std::uint32_t found);

}  // namespace effects
