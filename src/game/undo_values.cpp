#include "game/undo_values.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>

#include "game/accessors.hpp"

namespace game {
namespace {

enum class Kind { Int32, Byte, Word, Float, Flag };
using enum UndoFamily;

// Where a value lies: an accessor, or an accessor with its index.
template <Address (GameAddresses::*Get)() const>
Address At(const GameAddresses& game) {
  return (game.*Get)();
}
template <Address (GameAddresses::*Get)(unsigned) const, unsigned Index>
Address At(const GameAddresses& game) {
  return (game.*Get)(Index);
}

struct ValueRow {
  std::string_view name;
  Address (*at)(const GameAddresses& game);
  Kind kind;
  // How an undo treats a change the game made while the effect held the value
  // (see UndoWriteBack).
  UndoFamily family;
  std::uint8_t bit = 0;  // Flag: the bit in its byte
  // Counter: the range the game keeps the value in.
  std::int64_t lowest = 0;
  std::int64_t highest = 0;
};

// Every value an undo writes back, and how it treats the game's own changes:
//
//   family   values                                   the game changed it meanwhile
//   Counter  strength, dexterity, playthrough         the player's own value plus what the game
//                                                     added or took (a level-up under "clumsy")
//   Held     base_max_hp, gender, slots, sizes,       written back only where it is still what the
//            flags, visibility                        effect wrote; otherwise the game's value stays
constexpr std::int64_t kInt32Max = INT32_MAX;
constexpr std::array<ValueRow, 24> kValues = {{
    {"strength", At<&GameAddresses::StrengthAddr>, Kind::Int32, Counter, 0, 0, kInt32Max},
    {"dexterity", At<&GameAddresses::DexterityAddr>, Kind::Int32, Counter, 0, 0, kInt32Max},
    {"playthrough", At<&GameAddresses::PlaythroughAddr>, Kind::Int32, Counter, 0, 0, 8},
    {"base_max_hp", At<&GameAddresses::BaseMaxHpAddr>, Kind::Int32, Held},
    {"gender", At<&GameAddresses::GenderAddr>, Kind::Byte, Held},
    {"slot_0", At<&GameAddresses::SlotAddr, 0>, Kind::Int32, Held},
    {"slot_1", At<&GameAddresses::SlotAddr, 1>, Kind::Int32, Held},
    {"slot_2", At<&GameAddresses::SlotAddr, 2>, Kind::Int32, Held},
    {"slot_3", At<&GameAddresses::SlotAddr, 3>, Kind::Int32, Held},
    {"slot_4", At<&GameAddresses::SlotAddr, 4>, Kind::Int32, Held},
    {"slot_5", At<&GameAddresses::SlotAddr, 5>, Kind::Int32, Held},
    {"head_size", At<&GameAddresses::HeadSizeAddr>, Kind::Float, Held},
    {"body_size_0", At<&GameAddresses::BodySizeValueAddr, 0>, Kind::Float, Held},
    {"body_size_1", At<&GameAddresses::BodySizeValueAddr, 1>, Kind::Float, Held},
    {"body_size_2", At<&GameAddresses::BodySizeValueAddr, 2>, Kind::Float, Held},
    {"body_size_3", At<&GameAddresses::BodySizeValueAddr, 3>, Kind::Float, Held},
    {"body_size_4", At<&GameAddresses::BodySizeValueAddr, 4>, Kind::Float, Held},
    {"body_size_5", At<&GameAddresses::BodySizeValueAddr, 5>, Kind::Float, Held},
    {"no_attack_flag", At<&GameAddresses::NoAttackFlagAddr>, Kind::Flag, Held, 0x40},
    {"infinite_stamina_flag", At<&GameAddresses::PlayerFlagsAddr>, Kind::Flag, Held, 0x10},
    {"infinite_fp_flag", At<&GameAddresses::PlayerFlagsAddr>, Kind::Flag, Held, 0x20},
    {"infinite_inventory_flag", At<&GameAddresses::InventoryFlagAddr>, Kind::Flag, Held, 0x08},
    {"invulnerable_flag", At<&GameAddresses::InvulnerableFlagAddr>, Kind::Flag, Held, 0x80},
    {"visibility", At<&GameAddresses::InvisibilityAddr>, Kind::Word, Held},
}};

constexpr std::array<std::string_view, 5> kFingerprint = {"playthrough", "strength", "dexterity", "base_max_hp",
                                                          "gender"};

const ValueRow* FindValue(std::string_view name) {
  for (const ValueRow& row : kValues) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

}  // namespace

bool IsUndoValueName(std::string_view name) { return FindValue(name) != nullptr; }

std::optional<std::int64_t> ReadUndoValue(const GameAddresses& game, std::string_view name) {
  const ValueRow* row = FindValue(name);
  if (row == nullptr) return std::nullopt;
  const Address at = row->at(game);
  switch (row->kind) {
    case Kind::Int32: {
      std::int32_t v = 0;
      if (!ReadValue(at, v)) return std::nullopt;
      return v;
    }
    case Kind::Byte: {
      std::uint8_t v = 0;
      if (!ReadValue(at, v)) return std::nullopt;
      return v;
    }
    case Kind::Word: {
      std::uint32_t v = 0;
      if (!ReadValue(at, v)) return std::nullopt;
      return v;
    }
    case Kind::Float: {
      std::uint32_t bits = 0;
      if (!ReadValue(at, bits)) return std::nullopt;
      return bits;
    }
    case Kind::Flag: {
      std::uint8_t byte = 0;
      if (!ReadValue(at, byte)) return std::nullopt;
      return (byte & row->bit) != 0 ? 1 : 0;
    }
  }
  return std::nullopt;
}

bool WriteUndoValue(const GameAddresses& game, std::string_view name, std::int64_t value) {
  const ValueRow* row = FindValue(name);
  if (row == nullptr) return false;
  const Address at = row->at(game);
  switch (row->kind) {
    case Kind::Int32:
      if (value < INT32_MIN || value > INT32_MAX) return false;
      return WriteValue(at, static_cast<std::int32_t>(value));
    case Kind::Byte:
      if (value < 0 || value > 0xFF) return false;
      return WriteValue(at, static_cast<std::uint8_t>(value));
    case Kind::Word:
    case Kind::Float:
      if (value < 0 || value > 0xFFFFFFFFll) return false;
      return WriteValue(at, static_cast<std::uint32_t>(value));
    case Kind::Flag: {
      if (value != 0 && value != 1) return false;
      std::uint8_t byte = 0;
      if (!ReadValue(at, byte)) return false;
      const auto changed = static_cast<std::uint8_t>(value != 0 ? byte | row->bit : byte & ~row->bit);
      return WriteValue(at, changed);
    }
  }
  return false;
}

std::string UndoValueText(std::string_view name, std::int64_t value) {
  const ValueRow* row = FindValue(name);
  if (row != nullptr && row->kind == Kind::Flag) return value == 1 ? "on" : value == 0 ? "off" : std::to_string(value);
  if (row != nullptr && row->kind == Kind::Float && value >= 0 && value <= 0xFFFFFFFFll) {
    char text[32];
    std::snprintf(text, sizeof text, "%g",
                  static_cast<double>(std::bit_cast<float>(static_cast<std::uint32_t>(value))));
    return text;
  }
  return std::to_string(value);
}

std::vector<support::JournalValue> DescribeUndo(const GameAddresses& game, std::span<const UndoTarget> targets,
                                                const EffectActionState& state) {
  std::vector<support::JournalValue> values;
  for (const UndoTarget& target : targets) {
    const auto original = target.original(state);
    const auto now = ReadUndoValue(game, target.value);
    if (!original || !now) continue;
    values.push_back({std::string(target.value), *original, *now});
  }
  return values;
}

std::span<const std::string_view> FingerprintNames() { return kFingerprint; }

std::optional<UndoFamily> UndoFamilyOf(std::string_view name) {
  const ValueRow* row = FindValue(name);
  if (row == nullptr) return std::nullopt;
  return row->family;
}

std::optional<std::int64_t> UndoWriteBack(std::string_view name, std::int64_t original, std::int64_t written,
                                          std::int64_t now) {
  const ValueRow* row = FindValue(name);
  if (row == nullptr || now == written || now == original) return original;
  if (row->family == Held) return std::nullopt;
  // A counter on the effect's side of the player's value is the effect's plus
  // what the game added or took since: that change goes on top of the player's
  // own. On the player's side, it is the player's own (a save from before the
  // effect, levelled up since): it stays.
  const bool effectSide = written < original ? now < original : now > original;
  if (!effectSide) return std::nullopt;
  return std::clamp(original + (now - written), row->lowest, row->highest);
}

}  // namespace game
