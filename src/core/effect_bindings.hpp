#pragma once
// The effect engine's and the undo journal's seams bound to the bridge: the
// game link's effect actions and the player's readiness, the Connector's
// answers, the overlay's model and the watchdog's last-effect label. The one
// place where the effect side meets the rest of the bridge.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/game_state.hpp"
#include "effects/effect_sides.hpp"
#include "feed/feed_board.hpp"
#include "game/effect_actions.hpp"
#include "overlay/overlay_model.hpp"

namespace service {
class Connector;
}

namespace core {

// Answers through a Connector; without one (none made yet) they go nowhere.
class ConnectorAnswers final : public effects::EffectService {
 public:
  explicit ConnectorAnswers(service::Connector* connector) : connector_(connector) {}
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message) override;
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message, std::int32_t timeRemaining) override;
  void MarkAnswered(std::uint32_t id) override;

 private:
  service::Connector* connector_;
};

// The game as the engine sees it: the game link, the player, the effect actions
// (all reached through the actions).
class LiveGame final : public effects::EffectGame {
 public:
  LiveGame(game::EffectActions& actions, GameStateClassifier& classifier)
      : actions_(actions), classifier_(classifier) {}
  bool LinkReady() override;
  bool AliveStreakReached() override { return classifier_.AliveStreakReached(); }
  bool PlayerAlive() override;
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override {
    return actions_.Apply(code, quantity, keepWaitingOriginals);
  }
  void TickEffect(std::string_view code) override { actions_.Tick(code); }
  bool StopEffect(std::string_view code) override { return actions_.Stop(code); }
  void ForgetUndo(std::string_view code) override { actions_.Forget(code); }
  const char* MissingSignature(std::string_view code) override;

 private:
  game::EffectActions& actions_;
  GameStateClassifier& classifier_;
};

// The engine's entries and timer lines, or (timers off) the journal's entries.
// The entries go to the stream's feed too, when it is on.
class OverlaySetters final : public effects::EffectOverlay {
 public:
  OverlaySetters(overlay::OverlayModel& model, feed::FeedBoard& feed, bool showsTimers)
      : model_(model), feed_(feed), showsTimers_(showsTimers) {}
  void PushEntry(const char* status, const std::string& text) override;
  void SetTimers(const std::string& text) override;

 private:
  overlay::OverlayModel& model_;
  feed::FeedBoard& feed_;
  bool showsTimers_;
};

}  // namespace core
