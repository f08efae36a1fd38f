#pragma once
// The reference scanner: the region-wise search written out literally, one start
// after the other, comparing the pattern position by position. The benchmarks
// measure the real scanner against it and the differential test checks that
// both find the same address.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "game/signature_scan.hpp"

namespace bench {

inline game::Address LiteralScan(const game::ModuleRange& range, const game::Signature& signature,
                                 const game::RegionQuery& query) {
  using game::Address;
  const std::size_t n = signature.mask.size();
  if (n == 0 || range.base == 0 || range.size == 0) return 0;
  constexpr Address kMax = std::numeric_limits<Address>::max();
  const Address end = range.size > kMax - range.base ? kMax : range.base + range.size;
  Address cursor = range.base;
  for (;;) {
    platform::MemoryRegion region;
    if (!query(cursor, region)) return 0;
    const Address regionTop = region.size > kMax - region.base ? kMax : region.base + region.size;
    const Address regionEnd = std::min(end, regionTop);
    if (regionEnd <= cursor) return 0;
    const bool searchable = region.state == 0x1000 && (region.protect & 0x01) == 0 &&
                            (region.protect & 0x100) == 0 && (region.protect & 0xF0) != 0;
    if (searchable && regionEnd - cursor >= n) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(cursor);
      for (Address i = 0; i <= regionEnd - cursor - n; ++i) {
        bool match = true;
        for (std::size_t k = 0; k < n; ++k) {
          if (signature.mask[k] == 'x' && data[i + k] != signature.pattern[k]) {
            match = false;
            break;
          }
        }
        if (match) return cursor + i;
      }
    }
    cursor = regionEnd;
    if (cursor >= end) return 0;
  }
}

}  // namespace bench
