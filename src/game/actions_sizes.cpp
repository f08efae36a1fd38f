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

std::array<Address, 6> BodySizeAddresses() {
  std::array<Address, 6> addresses{};
  for (unsigned i = 0; i < addresses.size(); ++i) addresses[i] = BodySizeValueAddr(i);
  return addresses;
}

// Writes every value, whatever the ones before gave; true when all landed.
bool WriteBodySizes(float value) {
  bool all = true;
  for (Address at : BodySizeAddresses()) all = WriteFloat(at, value) && all;
  return all;
}

}  // namespace

std::int32_t ApplyBigHead(ActionContext&) { return WriteFloat(HeadSizeAddr(), kBigHead) ? 0 : 1; }
bool StopBigHead(ActionContext&) { return WriteFloat(HeadSizeAddr(), kNormalSize); }

std::int32_t ApplyPuffyBody(ActionContext&) {
  if (WriteBodySizes(kPuffyBody)) return 0;
  (void)WriteBodySizes(kNormalSize);  // a start that is not applied leaves no value puffed
  return 1;
}
bool StopPuffyBody(ActionContext&) { return WriteBodySizes(kNormalSize); }

}  // namespace game
