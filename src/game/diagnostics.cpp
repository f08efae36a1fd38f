// The diagnostic codes: "sbprobe" logs the player's values, "stateprobe" the
// animation state, "regprobe" what the enemy registry and the spawner see.
// They read and never write, and always give 0.
#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/animation.hpp"
#include "game/enemy_registry.hpp"
#include "game/enemy_spawn.hpp"
#include "support/logger.hpp"

namespace game {
namespace {

using support::Logger;

// Turns a failed read into zero, so a 0 in the log can mean a true zero or a value that could not
// be reached.
template <typename T>
T ReadOrZero(Address address) {
  T value{};
  if (!ReadValue(address, value)) return T{};
  return value;
}

}  // namespace

// Each value is read on its own: an unreachable one costs only its own field, and the rest of the
// line is still logged.
std::int32_t ApplyStatusProbe(ActionContext& c) {
  const auto hp = ReadOrZero<std::int32_t>(c.game.HpAddr());
  const auto maxHp = ReadOrZero<std::int32_t>(c.game.MaxHpAddr());
  const auto baseMaxHp = ReadOrZero<std::int32_t>(c.game.BaseMaxHpAddr());
  const auto souls = ReadOrZero<std::int32_t>(c.game.SoulsAddr());
  const auto playthrough = ReadOrZero<std::int32_t>(c.game.PlaythroughAddr());
  const auto online = ReadOrZero<std::uint8_t>(c.game.OnlineModeAddr());
  const auto stamina = ReadOrZero<std::int32_t>(c.game.StaminaAddr());
  const auto maxStamina = ReadOrZero<std::int32_t>(c.game.MaxStaminaAddr());
  const auto fp = ReadOrZero<std::int32_t>(c.game.FpAddr());
  const auto maxFp = ReadOrZero<std::int32_t>(c.game.MaxFpAddr());
  const auto speed = ReadOrZero<float>(c.game.MoveSpeedAddr());
  const auto head = ReadOrZero<float>(c.game.HeadSizeAddr());
  const std::int32_t anim = CurrentAnimId();
  const auto strength = ReadOrZero<std::int32_t>(c.game.StrengthAddr());
  const auto dexterity = ReadOrZero<std::int32_t>(c.game.DexterityAddr());
  const auto visible = ReadOrZero<std::uint8_t>(c.game.InvisibilityAddr());
  float x = 0, y = 0, z = 0;
  // When the position cannot be read, the log puts a question mark before the coordinates instead
  // of leaving them out.
  const bool placed = c.game.ReadPlayerPosition(x, y, z);
  // The arguments must keep the order and types of the format's conversions. In the text, sp
  // stands for stamina and mp for FP.
  Logger::log(support::kInfo,
              "sbprobe: hp=%d/%d (base %d) sp=%d/%d mp=%d/%d anim=%d speed=%.2f head=%.2f souls=%d playthru=%d "
              "str=%d dex=%d online=%d invis=%d pos=%s(%.1f, %.1f, %.1f)",
              hp, maxHp, baseMaxHp, stamina, maxStamina, fp, maxFp, anim, static_cast<double>(speed),
              static_cast<double>(head), souls, playthrough, strength, dexterity, static_cast<int>(online),
              static_cast<int>(visible), placed ? "" : "?", static_cast<double>(x), static_cast<double>(y),
              static_cast<double>(z));
  return 0;
}

std::int32_t ApplyStateProbe(ActionContext& c) {
  std::int32_t id = 0;
  // An unreadable id ends the probe with a warning but still gives 0, so the code counts as
  // applied either way.
  if (!ReadAnimId(id)) {
    Logger::log(support::kWarn, "stateprobe: anim chain unresolved (expected until calibration)");
    return 0;
  }
  // The stable field comes from IsPlayerAlive, not from the animation id.
  Logger::log(support::kInfo, "stateprobe: anim=%d rest=%d dying=%d scripted=%d stable=%d", id,
              IsRestingAnim(id) ? 1 : 0, IsDyingAnim(id) ? 1 : 0, IsScriptedAnim(id) ? 1 : 0,
              c.game.IsPlayerAlive() ? 1 : 0);
  return 0;
}

std::int32_t ApplyRegistryProbe(ActionContext& c) {
  // ProbeRegistry logs the cached registry location as it stands, without resolving it first, so
  // the log shows what earlier enemy effects left there.
  c.registry.ProbeRegistry();
  c.spawner.ProbeSpawn();
  return 0;
}

}  // namespace game
