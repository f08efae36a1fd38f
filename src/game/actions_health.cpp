// HP: set, halve, fill, kill, damage and heal by a fifth of the base maximum;
// one-hit KO; and the slow drain and refill of curse and blessing.
#include <algorithm>
#include <cstdint>

#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {
namespace {

// Half a percent of the base maximum HP per pass, carried in single precision.
constexpr float kPassShare = 0.005f;

// Adds share of base to carry; the whole points it now holds (taken out of it),
// or 0 while it holds less than one.
std::int32_t TakeWholePoints(float& carry, std::int32_t base) {
  carry = carry + static_cast<float>(base) * kPassShare;
  const auto whole = static_cast<std::int32_t>(carry);
  if (whole < 1) return 0;
  carry = carry - static_cast<float>(whole);
  return whole;
}

std::int32_t Clamp32(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

std::int32_t ApplyHp1(ActionContext& c) { return WriteInt32(c.game.HpAddr(), 1); }

std::int32_t ApplyHpHalf(ActionContext& c) {
  std::int32_t base = 0;
  if (!ReadValue(c.game.BaseMaxHpAddr(), base) || base < 1) return 1;
  return WriteInt32(c.game.HpAddr(), base / 2);
}

std::int32_t ApplyHpFull(ActionContext& c) {
  std::int32_t base = 0;
  if (!ReadValue(c.game.BaseMaxHpAddr(), base) || base < 1) return 1;
  return WriteInt32(c.game.HpAddr(), base);
}

std::int32_t ApplyKill(ActionContext& c) { return WriteInt32(c.game.HpAddr(), 0); }

std::int32_t ApplyDamage20(ActionContext& c) {
  const Address hpAt = c.game.HpAddr();
  std::int32_t hp = 0, base = 0;
  if (!ReadValue(hpAt, hp) || !ReadValue(c.game.BaseMaxHpAddr(), base)) return 1;
  if (base < 1 || hp < 2) return 1;
  return WriteInt32(hpAt, std::max(1, hp - base / 5));
}

std::int32_t ApplyHeal20(ActionContext& c) {
  const Address hpAt = c.game.HpAddr();
  std::int32_t hp = 0, base = 0;
  if (!ReadValue(hpAt, hp) || !ReadValue(c.game.BaseMaxHpAddr(), base)) return 1;
  if (base < 1 || hp >= base) return 1;
  return WriteInt32(hpAt, Clamp32(std::min<std::int64_t>(base, std::int64_t{hp} + base / 5)));
}

std::int32_t ApplyOhko(ActionContext& c) {
  const Address baseAt = c.game.BaseMaxHpAddr();
  std::int32_t base = 0;
  if (!ReadValue(baseAt, base) || base < 1) return 1;
  const std::int32_t waiting = c.state.savedBaseMaxHp;
  KeepOriginal(c, "base_max_hp", c.state.savedBaseMaxHp, 1, base, 1);
  if (WriteInt32(baseAt, 1) != 0) {
    c.state.savedBaseMaxHp = waiting;  // nothing changed, nothing more to write back
    return 1;
  }
  TickOhko(c);
  return 0;
}

void TickOhko(ActionContext& c) {
  // The game restores the maximum now and then; it goes back to 1 on the next pass.
  const Address baseAt = c.game.BaseMaxHpAddr();
  std::int32_t base = 0;
  if (ReadValue(baseAt, base) && base >= 2) (void)WriteInt32(baseAt, 1);
}

bool StopOhko(ActionContext& c) {
  // A maximum the game recomputed meanwhile is its own: it stays.
  return UndoInt32(c, "base_max_hp", c.game.BaseMaxHpAddr(), c.state.savedBaseMaxHp, 1, 1);
}

std::int32_t ApplyCurse(ActionContext& c) {
  std::int32_t base = 0;
  if (!ReadValue(c.game.BaseMaxHpAddr(), base) || base < 1) return 1;
  c.state.curseCarry = 0.0f;
  return 0;
}

void TickCurse(ActionContext& c) {
  const Address hpAt = c.game.HpAddr();
  std::int32_t hp = 0, base = 0;
  if (!ReadValue(hpAt, hp) || !ReadValue(c.game.BaseMaxHpAddr(), base) || base < 1 || hp < 2) return;
  const std::int32_t points = TakeWholePoints(c.state.curseCarry, base);
  if (points < 1) return;
  (void)WriteInt32(hpAt, Clamp32(std::max<std::int64_t>(1, std::int64_t{hp} - points)));  // curse never kills
}

std::int32_t ApplyBlessing(ActionContext& c) {
  std::int32_t base = 0;
  if (!ReadValue(c.game.BaseMaxHpAddr(), base) || base < 1) return 1;
  c.state.blessingCarry = 0.0f;
  return 0;
}

void TickBlessing(ActionContext& c) {
  const Address hpAt = c.game.HpAddr();
  std::int32_t hp = 0, base = 0, max = 0;
  if (!ReadValue(hpAt, hp) || !ReadValue(c.game.BaseMaxHpAddr(), base) || !ReadValue(c.game.MaxHpAddr(), max)) return;
  if (base < 1 || hp >= max || hp < 1) return;
  const std::int32_t points = TakeWholePoints(c.state.blessingCarry, base);
  if (points < 1) return;
  (void)WriteInt32(hpAt, Clamp32(std::min<std::int64_t>(std::int64_t{hp} + points, max)));  // never above the maximum
}

}  // namespace game
