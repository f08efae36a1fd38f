#pragma once
// What the effect engine talks to, as small interfaces: the game (its effect
// actions and the player's readiness), the service app (answers), and the
// overlay. The bridge binds them to the game link, the Connector and the
// overlay's setters (core/effect_bindings.cpp); tests give their own.
#include <cstdint>
#include <string>
#include <string_view>

namespace effects {

// Results of EffectGame::ApplyEffect.
inline constexpr std::int32_t kApplied = 0;
inline constexpr std::int32_t kNotAppliedNow = 1;
inline constexpr std::int32_t kUnknownCode = 2;

class EffectGame {
 public:
  virtual ~EffectGame() = default;
  // The game link has found the game.
  [[nodiscard]] virtual bool LinkReady() = 0;
  // The player has been alive for 2 s or more.
  [[nodiscard]] virtual bool AliveStreakReached() = 0;
  // The player is reachable with HP of 1 or more.
  [[nodiscard]] virtual bool PlayerAlive() = 0;
  // kApplied, kNotAppliedNow or kUnknownCode. keepWaitingOriginals: an undo of
  // this code or of its group waits in the pending list, and the start keeps the
  // values that undo will write back; otherwise the start saves what it meets.
  [[nodiscard]] virtual std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity,
                                                 bool keepWaitingOriginals) = 0;
  virtual void TickEffect(std::string_view code) = 0;
  // True when undone or nothing to undo; false when a write-back failed.
  [[nodiscard]] virtual bool StopEffect(std::string_view code) = 0;
  // Lets go, unwritten, of what the undo of code would write back: the values'
  // character is gone (the undo journal keeps them for it). A game that keeps
  // no originals has nothing to let go.
  virtual void ForgetUndo(std::string_view code) { (void)code; }
  // The name of a signature code needs that this game build lacks, or null:
  // the reason a start the game could not apply names. Every game, a wrapper
  // around another one included, says it (a wrapper passes it on).
  [[nodiscard]] virtual const char* MissingSignature(std::string_view code) = 0;
};

class EffectService {
 public:
  virtual ~EffectService() = default;
  virtual void Respond(std::uint32_t id, std::int32_t status, const std::string& message) = 0;
  virtual void Respond(std::uint32_t id, std::int32_t status, const std::string& message,
                       std::int32_t timeRemaining) = 0;
  // The request has its answer: it leaves the link's tracking.
  virtual void MarkAnswered(std::uint32_t id) = 0;
};

class EffectOverlay {
 public:
  virtual ~EffectOverlay() = default;
  // One recent event: status "start", "fail" or "end".
  virtual void PushEntry(const char* status, const std::string& text) = 0;
  // The running-effect lines, each ending in "\n"; empty when none runs.
  virtual void SetTimers(const std::string& text) = 0;
};

}  // namespace effects
