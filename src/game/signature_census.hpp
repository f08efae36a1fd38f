#pragma once
// How often a signature matches, not only where first: after a game update a
// signature may match twice, and the scanner's first match may then be the
// wrong instruction.
#include <cstddef>

#include "game/signature_scan.hpp"

namespace game {

// Counting stops here; more matches read as "this many or more".
inline constexpr std::size_t kMaxCountedMatches = 64;

struct SignatureCount {
  std::size_t matches = 0;  // at most kMaxCountedMatches
  Address first = 0;        // the scanner's match (the lowest), 0 when none
};

// Every match in range, by the scanner's own rules (regions from query, a
// match inside one scannable region), counted up to kMaxCountedMatches.
[[nodiscard]] SignatureCount CountMatches(const ModuleRange& range, const Signature& signature,
                                          const RegionQuery& query);

}  // namespace game
