// Sizes: a big head, and a puffy body (all six body-size values).
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

#include "game/accessors.hpp"
#include "game/action_families.hpp"
#include "game/action_ops.hpp"

namespace game {
namespace {

constexpr float kBigHead = 8.0f;
constexpr float kPuffyBody = 5.0f;
constexpr float kNormalSize = 0.0f;

constexpr std::array<std::string_view, 6> kBodySizeNames = {"body_size_0", "body_size_1", "body_size_2",
                                                           "body_size_3", "body_size_4", "body_size_5"};

constexpr std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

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
// A size the game set meanwhile stays.
bool StopBigHead(ActionContext& c) {
  return UndoBits(c, "head_size", c.game.HeadSizeAddr(), Bits(kNormalSize), Bits(kBigHead));
}

std::int32_t ApplyPuffyBody(ActionContext& c) {
  if (WriteBodySizes(c, kPuffyBody)) return 0;
  (void)WriteBodySizes(c, kNormalSize);  // a start that is not applied leaves no value puffed
  return 1;
}
bool StopPuffyBody(ActionContext& c) {
  const std::array<Address, 6> at = BodySizeAddresses(c);
  bool all = true;
  for (unsigned i = 0; i < at.size(); ++i) {
    all = UndoBits(c, kBodySizeNames[i], at[i], Bits(kNormalSize), Bits(kPuffyBody)) && all;
  }
  return all;
}

}  // namespace game
