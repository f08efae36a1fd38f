// Attributes and the playthrough number: "clumsy" drops strength and dexterity
// to 1; the playthrough number goes one up or down. Their stops write back the
// values from before.
#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {
namespace {

constexpr std::int32_t kClumsyValue = 1;

// Writes 1 over an attribute read as before; keeps before as the value to
// write back only when the write landed (a value that did not change has
// nothing to restore).
bool MakeClumsy(Address at, std::int32_t before, std::int32_t& saved) {
  if (WriteInt32(at, kClumsyValue) != 0) return false;
  KeepOriginal(saved, before);
  return true;
}

// Writes a saved value back and clears it once it landed; true when nothing was due.
bool WriteBack(Address at, std::int32_t& saved) {
  if (saved < 0) return true;
  if (WriteInt32(at, saved) != 0) return false;
  saved = -1;
  return true;
}

}  // namespace

std::int32_t ApplyClumsy(ActionContext& c) {
  const Address strengthAt = StrengthAddr();
  const Address dexterityAt = DexterityAddr();
  std::int32_t strength = 0, dexterity = 0;
  if (!ReadValue(strengthAt, strength) || !ReadValue(dexterityAt, dexterity)) return 1;
  if (strength == kClumsyValue) return 1;
  const bool strengthDone = MakeClumsy(strengthAt, strength, c.state.savedStrength);
  const bool dexterityDone = MakeClumsy(dexterityAt, dexterity, c.state.savedDexterity);
  return strengthDone && dexterityDone ? 0 : 1;
}

bool StopClumsy(ActionContext& c) {
  const bool strength = WriteBack(StrengthAddr(), c.state.savedStrength);
  const bool dexterity = WriteBack(DexterityAddr(), c.state.savedDexterity);
  return strength && dexterity;
}

std::int32_t ApplyPlaythroughUp(ActionContext& c) { return ChangePlaythrough(c.state, +1); }
std::int32_t ApplyPlaythroughDown(ActionContext& c) { return ChangePlaythrough(c.state, -1); }

bool StopPlaythrough(ActionContext& c) { return WriteBack(PlaythroughAddr(), c.state.savedPlaythrough); }

}  // namespace game
