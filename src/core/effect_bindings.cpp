/*
 * Passes the effect side's calls on to the Connector, the game's actions and the overlay. The
 * adapters own none of these, so what they refer to must outlive them.
 */
#include "core/effect_bindings.hpp"

#include "effects/effect_availability.hpp"
#include "effects/effect_engine.hpp"
#include "game/accessors.hpp"
#include "game/game_link.hpp"
#include "link/connector.hpp"
#include "overlay/overlay.hpp"
#include "platform/clock.hpp"
#include "support/bridge_config.hpp"

namespace core {

// LiveGame returns the result of actions_.Apply to the engine unconverted, so both sets of codes
// must have equal values; a mismatch stops the build here.
static_assert(effects::kApplied == game::kEffectApplied && effects::kNotAppliedNow == game::kEffectNotAppliedNow &&
              effects::kUnknownCode == game::kEffectUnknown);

void ConnectorAnswers::Respond(std::uint32_t id, std::int32_t status, const std::string& message) {
  if (connector_ != nullptr) connector_->Respond(id, status, message);
}

void ConnectorAnswers::Respond(std::uint32_t id, std::int32_t status, const std::string& message,
                               std::int32_t timeRemaining) {
  if (connector_ != nullptr) connector_->Respond(id, status, message, timeRemaining);
}

// The Connector ties an answer to the request being applied, and forgets that
// request once its dispatch returns: nothing is left to mark.
void ConnectorAnswers::MarkAnswered(std::uint32_t) {}

bool LiveGame::LinkReady() { return actions_.game().LinkReady(); }
bool LiveGame::PlayerAlive() { return actions_.game().IsPlayerAlive(); }
const char* LiveGame::MissingSignature(std::string_view code) {
  const game::GameSignature* missing = effects::MissingSignature(code, actions_.game().Link().Picture().found);
  return missing != nullptr ? missing->name : nullptr;
}

void OverlaySetters::PushEntry(const char* status, const std::string& text) {
  overlay::PushOverlayEntry(model_, status, text);
  // The overlay gets the entry whatever the setting; the feed's copy also carries the tick count
  // at the time of the push.
  if (support::Config().feed()) feed_.PushRecent(status, text, platform::TickCount64());
}

void OverlaySetters::SetTimers(const std::string& text) {
  // The journal's setter shares the model with the engine's and is built with timers off, so a
  // call through it cannot overwrite the engine's timer lines.
  if (showsTimers_) model_.SetTimers(text);
}

}  // namespace core
