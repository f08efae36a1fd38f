/*
 * Counts a signature's matches by scanning again from behind each hit, until nothing is found or
 * the cap is reached.
 */
#include "game/signature_census.hpp"

namespace game {

SignatureCount CountMatches(const ModuleRange& range, const Signature& signature, const RegionQuery& query) {
  SignatureCount count;
  const Address end = range.base + range.size;
  Address cursor = range.base;
  while (cursor < end && count.matches < kMaxCountedMatches) {
    const Address match = ScanSignature(ModuleRange{cursor, end - cursor}, signature, query);
    if (match == 0) break;
    if (count.first == 0) count.first = match;
    ++count.matches;
    // One byte on, so overlaps count: AA AA in AA AA AA gives 2.
    cursor = match + 1;
  }
  return count;
}

}  // namespace game
