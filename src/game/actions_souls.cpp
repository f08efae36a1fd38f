// Souls: give and take by the hundred, leak a tenth of a percent per pass, or
// draw more in per pass the further the playthrough.
#include <algorithm>
#include <limits>

#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {
namespace {

constexpr std::int64_t kSoulsPerQuantity = 100;
constexpr float kLeakShare = 0.001f;
constexpr std::int32_t kMagnetBaseRate = 25;
constexpr std::int32_t kMagnetTopPlaythrough = 7;
constexpr std::int64_t kSoulsCap = 999999999;  // the most souls the game shows

}  // namespace

std::int32_t ApplySoulsAdd(ActionContext& c) {
  const Address at = c.game.SoulsAddr();
  std::int32_t souls = 0;
  if (!ReadValue(at, souls)) return 1;
  // Never past the largest 32-bit number: a sum that wrapped would leave the
  // player with negative souls.
  const std::int64_t sum = std::int64_t{souls} + kSoulsPerQuantity * c.quantity;
  return WriteInt32(at, static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, 0, std::numeric_limits<std::int32_t>::max())));
}

std::int32_t ApplySoulsSub(ActionContext& c) {
  const Address at = c.game.SoulsAddr();
  std::int32_t souls = 0;
  if (!ReadValue(at, souls) || souls < 1) return 1;
  const std::int64_t rest = std::int64_t{souls} - kSoulsPerQuantity * c.quantity;
  return WriteInt32(at, static_cast<std::int32_t>(std::max<std::int64_t>(0, rest)));
}

std::int32_t ApplySoulLeak(ActionContext& c) {
  std::int32_t souls = 0;
  if (!ReadValue(c.game.SoulsAddr(), souls) || souls < 1) return 1;
  c.state.soulLeakCarry = 0.0f;
  return 0;
}

void TickSoulLeak(ActionContext& c) {
  const Address at = c.game.SoulsAddr();
  std::int32_t souls = 0;
  if (!ReadValue(at, souls) || souls < 1) return;
  c.state.soulLeakCarry = c.state.soulLeakCarry + static_cast<float>(souls) * kLeakShare;
  const auto whole = static_cast<std::int32_t>(c.state.soulLeakCarry);
  if (whole < 1) return;
  c.state.soulLeakCarry = c.state.soulLeakCarry - static_cast<float>(whole);
  (void)WriteInt32(at, std::max(0, souls - whole));
}

std::int32_t ApplySoulMagnet(ActionContext& c) {
  std::int32_t playthrough = 0;
  if (ReadValue(c.game.PlaythroughAddr(), playthrough) && playthrough >= 0) {
    c.state.soulMagnetRate = kMagnetBaseRate * (std::min(playthrough, kMagnetTopPlaythrough) + 1);
  } else {
    c.state.soulMagnetRate = kMagnetBaseRate;
  }
  return 0;
}

void TickSoulMagnet(ActionContext& c) {
  const Address at = c.game.SoulsAddr();
  std::int32_t souls = 0;
  if (!ReadValue(at, souls)) return;
  const std::int64_t sum = std::int64_t{souls} + c.state.soulMagnetRate;
  (void)WriteInt32(at, static_cast<std::int32_t>(std::min(sum, kSoulsCap)));
}

}  // namespace game
