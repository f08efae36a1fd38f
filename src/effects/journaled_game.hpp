#pragma once
// The game as the effect engine sees it, with the undo journal kept on the way:
// what earlier sessions left is restored before this session applies anything
// (so that no start saves their leftovers as the player's own), an applied start
// is recorded before the engine answers it, its own changes to the values that
// tell the character are taken into the records, and a landed undo (an effect's
// end, a stop, stop-all, a deferred restore) takes its record out.
#include "effects/effect_sides.hpp"
#include "effects/undo_journal.hpp"

namespace effects {

class JournaledGame final : public EffectGame {
 public:
  JournaledGame(EffectGame& game, UndoJournal& journal) : game_(game), journal_(journal) {}

  bool LinkReady() override { return game_.LinkReady(); }
  bool AliveStreakReached() override { return game_.AliveStreakReached(); }
  bool PlayerAlive() override { return game_.PlayerAlive(); }
  const char* MissingSignature(std::string_view code) override { return game_.MissingSignature(code); }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override {
    if (!journal_.Recovered() && game_.LinkReady() && game_.AliveStreakReached() && game_.PlayerAlive()) {
      journal_.Recover();
    }
    const std::int32_t result = game_.ApplyEffect(code, quantity, keepWaitingOriginals);
    if (result == kApplied) {
      journal_.Record(code);
      journal_.Observe();
    }
    return result;
  }
  void TickEffect(std::string_view code) override { game_.TickEffect(code); }
  bool StopEffect(std::string_view code) override {
    const bool undone = game_.StopEffect(code);
    if (undone) {
      journal_.Drop(code);
      // The values it gave back are the character's own again.
      journal_.Observe();
    }
    return undone;
  }

 private:
  EffectGame& game_;
  UndoJournal& journal_;
};

}  // namespace effects
