#pragma once
// The effect engine bound into the bridge: the game link's effect actions and
// the player's readiness, the Connector's answers, the overlay's setters and
// the watchdog's last-effect label; the process's engine, and what the worker
// calls on it (worker only).
#include <memory>

#include "core/game_state.hpp"
#include "effects/effect_engine.hpp"
#include "effects/effect_sides.hpp"
#include "game/effect_actions.hpp"
#include "link/command.hpp"

namespace service {
class Connector;
}

namespace core {

// Answers through a Connector.
class ConnectorAnswers final : public effects::EffectService {
 public:
  explicit ConnectorAnswers(service::Connector& connector) : connector_(connector) {}
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message) override;
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message, std::int32_t timeRemaining) override;
  void MarkAnswered(std::uint32_t id) override;

 private:
  service::Connector& connector_;
};

// The process's effect actions, reading the effect table.
game::EffectActions& ProcessEffectActions();
// The process's engine, bound to the game link, the overlay and the bridge state.
effects::EffectEngine& ProcessEffectEngine();

// True when the request was answered; false when a start could not be applied
// now and still needs its answer.
bool DispatchEffectStart(const std::shared_ptr<service::Command>& command);
// Always answers the request.
bool DispatchEffectStop(const std::shared_ptr<service::Command>& command);
// The timed-effect pass of this cycle.
void AdvanceTimedEffects(GameState state);
// The deferred-restore pass.
void RetryPendingRestores();
// Forgets every timed effect without undoing or answering it (shut-down).
void DiscardTimedEffects();

}  // namespace core
