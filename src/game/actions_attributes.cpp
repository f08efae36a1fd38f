// Attributes and the playthrough number: "clumsy" drops strength and dexterity
// to 1; the playthrough number goes one up or down. Their stops write back the
// values from before, with what the game counted meanwhile.
#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"
#include "support/logger.hpp"

namespace game {
namespace {

using support::Logger;

constexpr std::int32_t kClumsyValue = 1;

// Writes 1 over an attribute read as before; saves before as the value to
// write back only when the write landed (a value that did not change has
// nothing to restore).
bool MakeClumsy(const ActionContext& c, std::string_view name, Address at, std::int32_t before,
                std::int32_t& saved) {
  if (WriteInt32(at, kClumsyValue) != 0) return false;
  KeepOriginal(c, name, saved, kClumsyValue, before);
  return true;
}

}  // namespace

std::int32_t ApplyClumsy(ActionContext& c) {
  const Address strengthAt = c.game.StrengthAddr();
  const Address dexterityAt = c.game.DexterityAddr();
  std::int32_t strength = 0, dexterity = 0;
  if (!ReadValue(strengthAt, strength) || !ReadValue(dexterityAt, dexterity)) return 1;
  if (strength == kClumsyValue) return 1;
  const std::int32_t strengthWaiting = c.state.savedStrength;
  if (!MakeClumsy(c, "strength", strengthAt, strength, c.state.savedStrength)) return 1;
  if (MakeClumsy(c, "dexterity", dexterityAt, dexterity, c.state.savedDexterity)) return 0;
  // Not applied: strength goes back to what this start met, and the saved
  // value to what it was before.
  if (WriteInt32(strengthAt, strength) == 0) {
    c.state.savedStrength = strengthWaiting;
  } else {
    Logger::log(support::kWarn, "clumsy: strength could not be written back after a failed start");
  }
  return 1;
}

bool StopClumsy(ActionContext& c) {
  // A level-up meanwhile counts on top of the player's own values.
  const bool strength = UndoInt32(c, "strength", c.game.StrengthAddr(), c.state.savedStrength, kClumsyValue);
  const bool dexterity = UndoInt32(c, "dexterity", c.game.DexterityAddr(), c.state.savedDexterity, kClumsyValue);
  return strength && dexterity;
}

std::int32_t ApplyPlaythroughUp(ActionContext& c) { return ChangePlaythrough(c, +1); }
std::int32_t ApplyPlaythroughDown(ActionContext& c) { return ChangePlaythrough(c, -1); }

bool StopPlaythrough(ActionContext& c) {
  return UndoInt32(c, "playthrough", c.game.PlaythroughAddr(), c.state.savedPlaythrough, c.state.writtenPlaythrough);
}

}  // namespace game
