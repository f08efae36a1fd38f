// The one place where the effect engine meets the game link, the Connector and
// the overlay.
#include "effects/live_sides.hpp"

#include <chrono>

#include "core/bridge_state.hpp"
#include "core/game_state.hpp"
#include "effects/dispatch.hpp"
#include "effects/timed_effects.hpp"
#include "game/accessors.hpp"
#include "game/effect_actions.hpp"
#include "game/game_link.hpp"
#include "link/connector.hpp"
#include "overlay/overlay.hpp"

namespace effects {
namespace {

static_assert(kApplied == game::kEffectApplied && kNotAppliedNow == game::kEffectNotAppliedNow &&
              kUnknownCode == game::kEffectUnknown);

class LiveGame final : public EffectGame {
 public:
  bool LinkReady() override { return game::IsGameLinkReady(); }
  bool AliveStreakReached() override { return core::AliveStreakReached(); }
  bool PlayerAlive() override { return game::IsPlayerAlive(); }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override {
    return game::ApplyEffect(code, quantity, keepWaitingOriginals);
  }
  void TickEffect(std::string_view code) override { game::TickEffect(code); }
  bool StopEffect(std::string_view code) override { return game::StopEffect(code); }
};

class OverlaySetters final : public EffectOverlay {
 public:
  void PushEntry(const char* status, const std::string& text) override { overlay::PushOverlayEntry(status, text); }
  void SetTimers(const std::string& text) override { overlay::SetOverlayTimers(text); }
};

// Answers with no Connector to take them go nowhere.
class NoService final : public EffectService {
 public:
  void Respond(std::uint32_t, std::int32_t, const std::string&) override {}
  void Respond(std::uint32_t, std::int32_t, const std::string&, std::int32_t) override {}
  void MarkAnswered(std::uint32_t) override {}
};

}  // namespace

void ConnectorAnswers::Respond(std::uint32_t id, std::int32_t status, const std::string& message) {
  connector_.Respond(id, status, message);
}

void ConnectorAnswers::Respond(std::uint32_t id, std::int32_t status, const std::string& message,
                               std::int32_t timeRemaining) {
  connector_.Respond(id, status, message, timeRemaining);
}

void ConnectorAnswers::MarkAnswered(std::uint32_t id) { connector_.MarkAnswered(id); }

EffectEngine& Engine() {
  // Never destroyed: the worker may still use it while the process ends.
  static EffectEngine* const engine = new EffectEngine(*new LiveGame(), *new OverlaySetters(), core::Bridge(),
                                                       [] { return std::chrono::steady_clock::now(); });
  return *engine;
}

bool DispatchStart(const std::shared_ptr<service::Command>& command) {
  service::Connector* connector = core::Bridge().connector.load();
  if (connector == nullptr) {
    NoService none;
    return Engine().DispatchStart(*command, none);
  }
  ConnectorAnswers answers(*connector);
  return Engine().DispatchStart(*command, answers);
}

bool DispatchStop(const std::shared_ptr<service::Command>& command) {
  service::Connector* connector = core::Bridge().connector.load();
  if (connector == nullptr) {
    NoService none;
    return Engine().DispatchStop(*command, none);
  }
  ConnectorAnswers answers(*connector);
  return Engine().DispatchStop(*command, answers);
}

void AdvanceTimedEffects(core::GameState state) {
  service::Connector* connector = core::Bridge().connector.load();
  if (connector == nullptr) {
    Engine().AdvanceTimedEffects(state, nullptr);
    return;
  }
  ConnectorAnswers answers(*connector);
  Engine().AdvanceTimedEffects(state, &answers);
}

void RetryPendingRestores() { Engine().RetryPendingRestores(); }

void DiscardTimedEffects() { Engine().DiscardTimedEffects(); }

}  // namespace effects
