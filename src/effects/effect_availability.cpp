#include "effects/effect_availability.hpp"

#include "effects/effect_catalog.hpp"

namespace effects {

std::uint32_t SignaturesNeeded(std::string_view code) {
  const EffectKind kind = KindOf(code);
  if (kind == EffectKind::kDiagnostic || kind == EffectKind::kStopAll) return 0;
  const game::ActionSet* actions = ActionsOf(code);
  if (actions == nullptr) return 0;
  return game::kNeedsGameLink | actions->needs;
}

const game::GameSignature* MissingSignature(std::string_view code, std::uint32_t found) {
  const std::uint32_t missing = SignaturesNeeded(code) & ~found;
  for (const game::GameSignature& s : game::kGameSignatures) {
    if ((missing & s.bit) != 0) return &s;
  }
  return nullptr;
}

std::vector<UnavailableEffect> UnavailableEffects(std::uint32_t found) {
  std::vector<UnavailableEffect> out;
  for (const CatalogEntry& entry : EffectCatalog()) {
    if (const game::GameSignature* missing = MissingSignature(entry.code, found)) {
      out.push_back(UnavailableEffect{entry.code, missing});
    }
  }
  return out;
}

}  // namespace effects
