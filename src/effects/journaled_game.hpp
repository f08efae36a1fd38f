#pragma once
// The game as the effect engine sees it, with the undo journal kept on the way:
// what earlier sessions left is restored before this session applies anything
// (so that no start saves their leftovers as the player's own), an applied start
// is recorded before the engine answers it, its own changes to the values that
// tell the character are taken into the records, and a landed undo (an effect's
// end, a stop, stop-all, a deferred restore) takes its record out. When the
// journal finds another character where its records' one played, their codes
// write nothing more: no refresh, no undo (the journal keeps what the undo
// would have written for that character).
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "effects/effect_sides.hpp"
#include "effects/undo_journal.hpp"

namespace effects {

class JournaledGame final : public EffectGame {
 public:
  JournaledGame(EffectGame& game, UndoJournal& journal) : game_(game), journal_(journal) {
    // Its originals go, unwritten, the moment the journal parks a code's record.
    journal_.SetParkedSink([this](const std::string& code) {
      game_.ForgetUndo(code);
      parked_.insert(code);
    });
  }
  JournaledGame(const JournaledGame&) = delete;
  JournaledGame& operator=(const JournaledGame&) = delete;

  bool LinkReady() override { return game_.LinkReady(); }
  bool AliveStreakReached() override { return game_.AliveStreakReached(); }
  bool PlayerAlive() override { return game_.PlayerAlive(); }
  const char* MissingSignature(std::string_view code) override { return game_.MissingSignature(code); }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override {
    // Another character since a loading screen: what held the earlier one's
    // values waits for it before this start saves anything.
    journal_.Observe();
    if (!journal_.Recovered() && game_.LinkReady() && game_.AliveStreakReached() && game_.PlayerAlive()) {
      journal_.Recover();
    }
    const std::int32_t result = game_.ApplyEffect(code, quantity, keepWaitingOriginals);
    if (result == kApplied) {
      // A start on the character now played: its own record from here on.
      parked_.erase(std::string(code));
      journal_.Record(code);
      journal_.Observe();
    }
    return result;
  }
  void TickEffect(std::string_view code) override {
    // Its values wait for another character: nothing more goes into this one.
    if (parked_.contains(code)) return;
    game_.TickEffect(code);
  }
  bool StopEffect(std::string_view code) override {
    // Ended: what its undo would write waits in the journal for its character.
    if (const auto parked = parked_.find(code); parked != parked_.end()) {
      parked_.erase(parked);
      return true;
    }
    const bool undone = game_.StopEffect(code);
    if (undone) {
      journal_.Drop(code);
      // The values it gave back are the character's own again.
      journal_.Observe();
    }
    return undone;
  }
  void ForgetUndo(std::string_view code) override { game_.ForgetUndo(code); }

 private:
  EffectGame& game_;
  UndoJournal& journal_;
  // Codes whose effects still run (or whose undo still waits) while their
  // values wait for another character.
  std::set<std::string, std::less<>> parked_;
};

}  // namespace effects
