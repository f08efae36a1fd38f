#pragma once
// What the effect actions remember between calls: the speed level, the values
// read before a change so that its stop can write them back, and the carries of
// the per-pass effects. One record per set of effect actions (worker only),
// never saved.
#include <array>
#include <cstdint>

namespace game {

// Movement-speed multipliers by speed level; level 2 is normal speed.
inline constexpr std::array<float, 5> SpeedSteps = {0.5f, 0.75f, 1.0f, 1.3f, 1.7f};
inline constexpr std::int32_t kNormalSpeedLevel = 2;
inline constexpr float kAnimeModeSpeed = 4.0f;

// A saved value of -1 (for savedBaseMaxHp: anything below 1) means that nothing
// waits to be written back. A start saves the value it meets, except while an
// undo of its own code or group still waits to be written back (the caller says
// so): then the saved value is the player's own from before that effect, and the
// new start keeps it rather than save what the earlier effect left behind.
struct EffectActionState {
  std::int32_t speedLevel = kNormalSpeedLevel;
  std::int32_t savedPlaythrough = -1;
  // What the latest playthrough change wrote: the undo adds what the game
  // changed since (a new playthrough begun) to the saved one.
  std::int32_t writtenPlaythrough = -1;
  std::array<std::int32_t, 6> savedSlots = {-1, -1, -1, -1, -1, -1};
  std::int32_t savedStrength = -1;
  std::int32_t savedDexterity = -1;
  std::int32_t savedBaseMaxHp = -1;
  std::int32_t soulMagnetRate = 25;
  std::int32_t lastAnimId = -1;
  bool animeModeActive = false;
  bool frozen = false;
  float soulLeakCarry = 0.0f;
  float curseCarry = 0.0f;
  float blessingCarry = 0.0f;
};

}  // namespace game
