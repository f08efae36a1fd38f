// The one place where the effect engine meets the game link, the Connector, the
// overlay and the bridge state.
#include "core/effect_bindings.hpp"

#include <chrono>

#include "core/bridge_state.hpp"
#include "core/undo_journal_binding.hpp"
#include "effects/journaled_game.hpp"
#include "effects/effect_catalog.hpp"
#include "game/accessors.hpp"
#include "game/effect_actions.hpp"
#include "game/game_link.hpp"
#include "link/connector.hpp"
#include "overlay/overlay.hpp"

namespace core {
namespace {

using effects::EffectService;

static_assert(effects::kApplied == game::kEffectApplied && effects::kNotAppliedNow == game::kEffectNotAppliedNow &&
              effects::kUnknownCode == game::kEffectUnknown);

class LiveGame final : public effects::EffectGame {
 public:
  bool LinkReady() override { return game::IsGameLinkReady(); }
  bool AliveStreakReached() override { return core::AliveStreakReached(); }
  bool PlayerAlive() override { return game::IsPlayerAlive(); }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override {
    return ProcessEffectActions().Apply(code, quantity, keepWaitingOriginals);
  }
  void TickEffect(std::string_view code) override { ProcessEffectActions().Tick(code); }
  bool StopEffect(std::string_view code) override { return ProcessEffectActions().Stop(code); }
};

class OverlaySetters final : public effects::EffectOverlay {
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

game::EffectActions& ProcessEffectActions() {
  // Never destroyed: the worker may outlive main.
  static game::EffectActions* const actions = new game::EffectActions(effects::ActionsOf);
  return *actions;
}

effects::EffectEngine& ProcessEffectEngine() {
  // Never destroyed: the worker may still use it while the process ends.
  // The game as the engine sees it keeps the undo journal on the way.
  static effects::EffectEngine* const engine = new effects::EffectEngine(
      *new effects::JournaledGame(*new LiveGame(), ProcessUndoJournal()), *new OverlaySetters(), [](std::string_view code) { Bridge().SetLastEffectLabel(code); },
      [] { return std::chrono::steady_clock::now(); });
  return *engine;
}

bool DispatchEffectStart(const std::shared_ptr<service::Command>& command) {
  service::Connector* connector = Bridge().connector.load();
  if (connector == nullptr) {
    NoService none;
    return ProcessEffectEngine().DispatchStart(*command, none);
  }
  ConnectorAnswers answers(*connector);
  return ProcessEffectEngine().DispatchStart(*command, answers);
}

bool DispatchEffectStop(const std::shared_ptr<service::Command>& command) {
  service::Connector* connector = Bridge().connector.load();
  if (connector == nullptr) {
    NoService none;
    return ProcessEffectEngine().DispatchStop(*command, none);
  }
  ConnectorAnswers answers(*connector);
  return ProcessEffectEngine().DispatchStop(*command, answers);
}

void AdvanceTimedEffects(GameState state) {
  service::Connector* connector = Bridge().connector.load();
  if (connector == nullptr) {
    ProcessEffectEngine().AdvanceTimedEffects(state, nullptr);
    return;
  }
  ConnectorAnswers answers(*connector);
  ProcessEffectEngine().AdvanceTimedEffects(state, &answers);
}

void RetryPendingRestores() { ProcessEffectEngine().RetryPendingRestores(); }

void DiscardTimedEffects() { ProcessEffectEngine().DiscardTimedEffects(); }

}  // namespace core
