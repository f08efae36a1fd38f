// Sizes: a big head, and a puffy body (all six body-size values).
#include <array>

#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {
namespace {

constexpr float kBigHead = 8.0f;
constexpr float kPuffyBody = 5.0f;
constexpr float kNormalSize = 0.0f;

std::array<Address, 6> BodySizeAddresses(const ActionContext& c) {
  std::array<Address, 6> addresses{};
  for (unsigned i = 0; i < addresses.size(); ++i) addresses[i] = c.game.BodySizeValueAddr(i);
  return addresses;
}

// Writes every value, whatever the ones before gave; true when all landed.
bool WriteBodySizes(const ActionContext& c, float value) {
  bool all = true;
  for (Address at : BodySizeAddresses(c)) all = WriteFloat(at, value) && all;
  return all;
}

}  // namespace

std::int32_t ApplyBigHead(ActionContext& c) { return WriteFloat(c.game.HeadSizeAddr(), kBigHead) ? 0 : 1; }
bool StopBigHead(ActionContext& c) { return WriteFloat(c.game.HeadSizeAddr(), kNormalSize); }

std::int32_t ApplyPuffyBody(ActionContext& c) {
  if (WriteBodySizes(c, kPuffyBody)) return 0;
  (void)WriteBodySizes(c, kNormalSize);  // a start that is not applied leaves no value puffed
  return 1;
}
bool StopPuffyBody(ActionContext& c) { return WriteBodySizes(c, kNormalSize); }

}  // namespace game
