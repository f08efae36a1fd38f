#pragma once
// The effect catalogue: every code the bridge knows, its display name, whether
// it is timed, and the groups in which effects exclude each other. One constant
// table; the overlay's names, the timer list and the conflict test all read it.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace effects {

struct CatalogEntry {
  std::string_view code;
  std::string_view displayName;
  bool timed = false;
  // Conflict-group bits: two effects whose masks share a bit never run at once.
  std::uint32_t groups = 0;
  // Runs beside anything, any number of times (the speed steps).
  bool conflictExempt = false;
};

// The 43 codes, in catalogue order.
[[nodiscard]] std::span<const CatalogEntry> EffectCatalog();
// The catalogue row of a code (byte for byte, case-sensitive), or null.
[[nodiscard]] const CatalogEntry* FindEffect(std::string_view code);

// The display name of a code, or the code itself when it is not catalogued.
[[nodiscard]] std::string DisplayName(std::string_view code);
// The display name, then " - " and the viewer when there is one.
[[nodiscard]] std::string EffectLabel(std::string_view code, std::string_view viewer);
[[nodiscard]] bool IsTimedEffect(std::string_view code);
[[nodiscard]] std::uint32_t ConflictMask(std::string_view code);
[[nodiscard]] bool IsConflictExempt(std::string_view code);

}  // namespace effects
