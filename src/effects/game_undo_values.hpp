#pragma once
// The undo journal's view of the game: the player's values by name (game link),
// each code's undo targets (the effect table) and what the effect actions saved
// for their undos.
#include "effects/effect_catalog.hpp"
#include "effects/undo_journal.hpp"
#include "game/accessors.hpp"
#include "game/action_state.hpp"
#include "game/undo_values.hpp"

namespace effects {

class GameUndoValues final : public UndoValues {
 public:
  GameUndoValues(const game::GameAddresses& game, const game::EffectActionState& state) : game_(game), state_(state) {}

  std::vector<support::JournalValue> DescribeUndo(std::string_view code) override {
    return game::DescribeUndo(game_, Targets(code), state_);
  }
  std::vector<std::string_view> ValueNames(std::string_view code) override {
    std::vector<std::string_view> names;
    for (const game::UndoTarget& target : Targets(code)) names.push_back(target.value);
    return names;
  }
  std::span<const std::string_view> FingerprintNames() override { return game::FingerprintNames(); }
  bool Known(std::string_view name) override { return game::IsUndoValueName(name); }
  std::optional<std::int64_t> Read(std::string_view name) override { return game::ReadUndoValue(game_, name); }
  bool Write(std::string_view name, std::int64_t value) override { return game::WriteUndoValue(game_, name, value); }
  std::optional<std::int64_t> WriteBack(std::string_view name, std::int64_t original, std::int64_t written,
                                        std::int64_t now) override {
    return game::UndoWriteBack(name, original, written, now);
  }
  std::string Text(std::string_view name, std::int64_t value) override { return game::UndoValueText(name, value); }

 private:
  static std::span<const game::UndoTarget> Targets(std::string_view code) {
    const game::ActionSet* actions = ActionsOf(code);
    return actions != nullptr ? actions->undo : std::span<const game::UndoTarget>();
  }

  const game::GameAddresses& game_;
  const game::EffectActionState& state_;
};

}  // namespace effects
