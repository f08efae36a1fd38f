#pragma once
// The undo journal's view of the game: the player's values by name (game link)
// and what the effect actions saved for their undos.
#include "effects/undo_journal.hpp"
#include "game/action_state.hpp"
#include "game/undo_values.hpp"

namespace effects {

class GameUndoValues final : public UndoValues {
 public:
  explicit GameUndoValues(const game::EffectActionState& state) : state_(state) {}

  std::vector<support::JournalValue> DescribeUndo(std::string_view code) override {
    return game::DescribeUndo(code, state_);
  }
  std::vector<std::string_view> ValueNames(std::string_view code) override { return game::UndoValueNames(code); }
  std::span<const std::string_view> FingerprintNames() override { return game::FingerprintNames(); }
  bool Known(std::string_view name) override { return game::IsUndoValueName(name); }
  std::optional<std::int64_t> Read(std::string_view name) override { return game::ReadUndoValue(name); }
  bool Write(std::string_view name, std::int64_t value) override { return game::WriteUndoValue(name, value); }
  std::string Text(std::string_view name, std::int64_t value) override { return game::UndoValueText(name, value); }

 private:
  const game::EffectActionState& state_;
};

}  // namespace effects
