// Anime mode: four times the speed, the six slot values at 110000 and infinite
// stamina; its stop writes back the slots and the speed of the current level.
// A start that fails on a slot takes back the slots and the speed it wrote.
#include <array>
#include <string_view>

#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {
namespace {

constexpr std::int32_t kAnimeSlotValue = 110000;
constexpr std::uint8_t kInfiniteStaminaBit = 0x10;
constexpr std::array<std::string_view, 6> kSlotNames = {"slot_0", "slot_1", "slot_2", "slot_3", "slot_4", "slot_5"};

}  // namespace

std::int32_t ApplyAnimeMode(ActionContext& c) {
  EffectActionState& state = c.state;
  if (state.animeModeActive || state.speedLevel != kNormalSpeedLevel || state.frozen) return 1;
  if (!WriteFloat(c.game.MoveSpeedAddr(), kAnimeModeSpeed)) return 1;
  for (unsigned i = 0; i < state.savedSlots.size(); ++i) {
    const Address at = c.game.SlotAddr(i);
    std::int32_t value = 0;
    bool changed = false;
    if (ReadValue(at, value)) {
      const std::int32_t waiting = state.savedSlots[i];
      KeepOriginal(c, kSlotNames[i], state.savedSlots[i], kAnimeSlotValue, value);
      changed = WriteInt32(at, kAnimeSlotValue) == 0;
      if (!changed) state.savedSlots[i] = waiting;  // this slot did not change
    }
    if (!changed) {
      // The slots changed so far go back, and so does the speed.
      (void)RestoreSlots(c);
      (void)WriteFloat(c.game.MoveSpeedAddr(), CurrentSpeed(state));
      return 1;
    }
  }
  state.animeModeActive = true;
  (void)SetFlagBits(c.game.PlayerFlagsAddr(), kInfiniteStaminaBit);  // a running "infstamina" does not stop it
  return 0;
}

void TickAnimeMode(ActionContext& c) { (void)WriteFloat(c.game.MoveSpeedAddr(), kAnimeModeSpeed); }

bool StopAnimeMode(ActionContext& c) {
  c.state.animeModeActive = false;
  bool slots = true;
  for (unsigned i = 0; i < c.state.savedSlots.size() && slots; ++i) {
    slots = UndoInt32(c, kSlotNames[i], c.game.SlotAddr(i), c.state.savedSlots[i], kAnimeSlotValue);
  }
  const bool speed = WriteFloat(c.game.MoveSpeedAddr(), CurrentSpeed(c.state));
  const bool stamina = ClearFlagBits(c.game.PlayerFlagsAddr(), kInfiniteStaminaBit);
  return slots && speed && stamina;
}

}  // namespace game
