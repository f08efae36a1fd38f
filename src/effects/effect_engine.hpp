#pragma once
// The effect engine: dispatch of start and stop requests, the timed-effect
// table with its countdown, pauses and ends, and the list of undos that wait
// for a live player. Worker thread only; nothing here locks. It knows the
// bridge only through what is passed in: the sides (effect_sides.hpp), a sink
// for the last effect's label, a clock, and each cycle's game state.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_sides.hpp"
#include "link/command.hpp"
#include "support/game_states.hpp"

namespace effects {

// One running timed effect, kept under the id of the start request that made it.
struct TimedEffect {
  std::string code;
  std::int32_t remainingMs = 0;
  std::string viewer;
  // Paused, and the service has been told so.
  bool paused = false;
};

class EffectEngine {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  using Clock = std::function<SteadyTime()>;
  // Told the code of every start that passed its tests, before the game is asked
  // (the watchdog names it when a start hangs).
  using LabelSink = std::function<void(std::string_view code)>;
  // Walked in id order: the order of every pass, of the timer list and of stop-all.
  using TimedEffectTable = std::map<std::uint32_t, TimedEffect>;

  // A pass that comes more than this long after the previous one counts only
  // kStalledPassMs: a stalled or suspended worker costs the effects little.
  static constexpr std::int64_t kLongestPassMs = 500;
  static constexpr std::int64_t kStalledPassMs = 100;

  // The pass clock starts at the construction.
  EffectEngine(EffectGame& game, EffectOverlay& overlay, LabelSink label, Clock clock);

  // Answers the request, always: false when it could not be applied now
  // (answered with status 3, whatever runs under its id runs on), true for
  // every other answer.
  bool DispatchStart(const service::Command& command, EffectService& service);
  // Always answers the request.
  void DispatchStop(const service::Command& command, EffectService& service);

  // The timed-effect pass, once per worker cycle. service is null when there is
  // no Connector.
  void AdvanceTimedEffects(support::GameState state, EffectService* service);
  // Tries every pending undo once while the player is alive.
  void RetryPendingRestores();

  // Ends one timed effect: undoes it (a failed undo waits in the pending list),
  // shows its end, and sends status to its id when there is a service. The
  // caller removes the entry.
  void FinishTimedEffect(std::uint32_t id, const TimedEffect& entry, std::int32_t status, EffectService* service);
  // A code waits once; a speed step (they add up) waits once per failed undo,
  // never more often than it has steps outstanding.
  void AddPendingRestore(std::string_view code);
  // Drops, untried, the pending undos of this code and of codes that share a
  // conflict group with it (never those of the speed steps).
  void DropPendingRestores(std::string_view code);
  // Ends everything the viewers' effects hold before the bridge goes while the
  // game runs on (an unload): what stop-all ends, then one more try of each
  // pending undo, alive or not (what still waits stays with the undo journal).
  void EndEverything(EffectService& service);
  // Forgets every timed effect without undoing or answering it (shut-down).
  void DiscardTimedEffects();

  [[nodiscard]] const TimedEffectTable& TimedEffects() const { return table_; }
  [[nodiscard]] const std::vector<std::string>& PendingRestores() const { return pending_; }
  // Steps of a speed code applied and not yet taken back: one for each running
  // timed step, each undo in the pending list, and each step started without a
  // duration that no stop has taken back yet.
  [[nodiscard]] std::int32_t OutstandingSteps(std::string_view code) const;
  // Starts of a timed code applied without a duration (nothing ends them but a
  // stop naming the code, or stop-all) and not taken back yet.
  [[nodiscard]] std::int32_t UntimedHolds(std::string_view code) const;

 private:
  void StopAll(const service::Command& command, EffectService& service);
  // Ends every timed effect as a stop would (status 0 to its id) and takes
  // back every untimed start; the count of timed effects ended.
  std::size_t EndRunning(EffectService& service);
  // Answers a start that cannot be applied now with status 3, and logs and
  // shows (debug overlay) why; false.
  bool NotAppliedNow(const service::Command& command, EffectService& service, const std::string& reason);
  // Why a start of code must wait for what runs ("clashes with freeze (id 12)");
  // empty when nothing stands in its way.
  [[nodiscard]] std::string Conflict(std::string_view code) const;
  // Why the readiness test refused a start, from the answers it got and the
  // cycle's game state ("game Loading", "player dead").
  [[nodiscard]] std::string NotReadyReason(bool linkReady, bool streakReached) const;
  // A timed start that takes over the id of a running timed effect ends that
  // effect once the new one is applied (undone through the stop path), without a
  // word to the service.
  void EndReplacedEffect(std::uint32_t id, std::string_view newCode);
  // Undoes a code now; a failed undo of a timed code waits in the pending list.
  void Undo(std::string_view code);
  // The start of code must keep the originals saved for an earlier one: an undo
  // of this code or of its group waits, or an untimed start of them still holds.
  [[nodiscard]] bool KeepsOriginals(std::string_view code) const;
  // A stop whose id is not running: it takes back one untimed start of its code,
  // and nothing a running timed effect holds.
  void StopUntimed(const service::Command& command);
  // The running timed effect that holds what an undo of code would write back
  // (the same code, or one of its group); 0 when none.
  [[nodiscard]] std::uint32_t HolderOf(std::string_view code) const;
  // Tries every pending undo once, alive or not.
  void TryPendingRestores();
  // Undoes every untimed start still held (stop-all, unload).
  void UndoUntimedHolds();
  void StepTakenBack(std::string_view code);
  void RememberEnded(std::uint32_t id, const std::string& code);
  void ForgetEnded(std::uint32_t id);
  [[nodiscard]] bool EndedWith(std::uint32_t id, std::string_view code) const;
  [[nodiscard]] std::string TimerList() const;

  EffectGame& game_;
  EffectOverlay& overlay_;
  LabelSink label_;
  Clock clock_;
  SteadyTime lastPass_;
  // The game state of the latest pass: the reason given for a start refused
  // while the game is not playable.
  support::GameState lastState_ = support::GameState::Unknown;
  bool timerListShown_ = false;
  TimedEffectTable table_;
  std::vector<std::string> pending_;
  // Outstanding steps by speed code (see OutstandingSteps).
  std::map<std::string, std::int32_t, std::less<>> steps_;
  // Untimed starts by timed code (see UntimedHolds).
  std::map<std::string, std::int32_t, std::less<>> untimed_;
  // Timed effects that have ended (id and code), the oldest first out: a stop
  // that comes for one of them (it crossed the effect's end) has nothing left
  // to undo. A new start under the id forgets it.
  static constexpr std::size_t kEndedRemembered = 1024;
  std::map<std::uint32_t, std::string> ended_;
  std::deque<std::uint32_t> endedOrder_;
};

}  // namespace effects
