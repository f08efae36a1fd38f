#pragma once
// What the undo of each effect family writes back, by value name, for the
// effects whose changes the game keeps in the player's save. The effect table
// gives each code its list; the undo journal records them after a start.
#include <array>

#include "game/action_families.hpp"

namespace game::undo {

// A saved original, or nothing while none waits (below lowest).
constexpr std::optional<std::int64_t> Saved(std::int32_t saved, std::int32_t lowest = 0) {
  if (saved < lowest) return std::nullopt;
  return saved;
}
constexpr std::optional<std::int64_t> Zero(const EffectActionState&) { return 0; }
constexpr std::optional<std::int64_t> One(const EffectActionState&) { return 1; }
template <unsigned Slot>
constexpr std::optional<std::int64_t> SavedSlot(const EffectActionState& s) {
  return Saved(s.savedSlots[Slot]);
}
// The slots are anime mode's: letting them go ends its hold on the speed too.
template <unsigned Slot>
constexpr void ForgetSlot(EffectActionState& s) {
  s.savedSlots[Slot] = -1;
  s.animeModeActive = false;
}

inline constexpr std::array<UndoTarget, 2> kClumsy{{
    {"strength", [](const EffectActionState& s) { return Saved(s.savedStrength); },
     [](EffectActionState& s) { s.savedStrength = -1; }},
    {"dexterity", [](const EffectActionState& s) { return Saved(s.savedDexterity); },
     [](EffectActionState& s) { s.savedDexterity = -1; }},
}};
inline constexpr std::array<UndoTarget, 1> kPlaythrough{{
    {"playthrough", [](const EffectActionState& s) { return Saved(s.savedPlaythrough); },
     [](EffectActionState& s) { s.savedPlaythrough = -1; }},
}};
inline constexpr std::array<UndoTarget, 1> kOhko{{
    {"base_max_hp", [](const EffectActionState& s) { return Saved(s.savedBaseMaxHp, 1); },
     [](EffectActionState& s) { s.savedBaseMaxHp = -1; }},
}};
// The speed is not kept by the save and has no entry.
inline constexpr std::array<UndoTarget, 7> kAnimeMode{{
    {"slot_0", SavedSlot<0>, ForgetSlot<0>},
    {"slot_1", SavedSlot<1>, ForgetSlot<1>},
    {"slot_2", SavedSlot<2>, ForgetSlot<2>},
    {"slot_3", SavedSlot<3>, ForgetSlot<3>},
    {"slot_4", SavedSlot<4>, ForgetSlot<4>},
    {"slot_5", SavedSlot<5>, ForgetSlot<5>},
    {"infinite_stamina_flag", Zero},
}};
inline constexpr std::array<UndoTarget, 1> kBigHead{{{"head_size", Zero}}};
inline constexpr std::array<UndoTarget, 6> kPuffyBody{{
    {"body_size_0", Zero},
    {"body_size_1", Zero},
    {"body_size_2", Zero},
    {"body_size_3", Zero},
    {"body_size_4", Zero},
    {"body_size_5", Zero},
}};
inline constexpr std::array<UndoTarget, 1> kNoAttack{{{"no_attack_flag", Zero}}};
inline constexpr std::array<UndoTarget, 1> kInfiniteStamina{{{"infinite_stamina_flag", Zero}}};
inline constexpr std::array<UndoTarget, 1> kInfiniteFp{{{"infinite_fp_flag", Zero}}};
inline constexpr std::array<UndoTarget, 1> kInfiniteInventory{{{"infinite_inventory_flag", Zero}}};
inline constexpr std::array<UndoTarget, 1> kInvulnerable{{{"invulnerable_flag", Zero}}};
inline constexpr std::array<UndoTarget, 1> kInvisible{{{"visibility", One}}};

}  // namespace game::undo
