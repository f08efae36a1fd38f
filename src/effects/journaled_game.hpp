#pragma once
// The game as the effect engine sees it, with the undo journal kept on the way:
// an applied start is recorded before the engine answers it, and a landed undo
// (an effect's end, a stop, stop-all, a deferred restore) takes its record out.
#include "effects/effect_sides.hpp"
#include "effects/undo_journal.hpp"

namespace effects {

class JournaledGame final : public EffectGame {
 public:
  JournaledGame(EffectGame& game, UndoJournal& journal) : game_(game), journal_(journal) {}

  bool LinkReady() override { return game_.LinkReady(); }
  bool AliveStreakReached() override { return game_.AliveStreakReached(); }
  bool PlayerAlive() override { return game_.PlayerAlive(); }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override {
    const std::int32_t result = game_.ApplyEffect(code, quantity, keepWaitingOriginals);
    if (result == kApplied) journal_.Record(code);
    return result;
  }
  void TickEffect(std::string_view code) override { game_.TickEffect(code); }
  bool StopEffect(std::string_view code) override {
    const bool undone = game_.StopEffect(code);
    if (undone) journal_.Drop(code);
    return undone;
  }

 private:
  EffectGame& game_;
  UndoJournal& journal_;
};

}  // namespace effects
