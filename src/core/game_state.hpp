#pragma once
// The game's state as the service sees it: classified once per worker cycle
// from the game link's readiness and the player's HP, and published to the
// service (on change or request) and to the overlay (every cycle).
#include <chrono>
#include <cstdint>
#include <functional>

#include "support/game_states.hpp"

namespace game {
class GameAddresses;
}
namespace overlay {
class OverlayModel;
}
namespace service {
class Connector;
}

namespace core {

// The states and their names live below the core, shared with the effect engine.
using support::GameState;
using support::GameStateName;

using SteadyTime = std::chrono::steady_clock::time_point;

// What the classification looks at. The bridge's classifier asks the game link,
// the player's values and the steady clock (LiveGameProbe); tests give their own.
struct GameProbe {
  std::function<bool()> linkReady;
  std::function<bool()> playerAlive;
  std::function<bool()> playerPresent;
  std::function<SteadyTime()> now;
};
[[nodiscard]] GameProbe LiveGameProbe(const game::GameAddresses& game);

class GameStateClassifier {
 public:
  static constexpr std::chrono::nanoseconds kAliveStreak = std::chrono::seconds(2);
  static constexpr std::chrono::nanoseconds kSettleAfterLoading = std::chrono::seconds(2);
  static constexpr std::chrono::nanoseconds kSettleOtherwise = std::chrono::milliseconds(500);

  explicit GameStateClassifier(GameProbe probe);

  // This cycle's state: Unknown without a game link; Loading without a player,
  // before the player has been alive for 2 s and during the settle time that
  // follows; Dead at HP below 1; Ready after that.
  [[nodiscard]] GameState Classify();
  // True when the player has been alive for 2 s or more. A test while the player
  // is not alive ends the streak.
  [[nodiscard]] bool AliveStreakReached();
  // What it looks at (the engine's game asks the same reads).
  [[nodiscard]] const GameProbe& Probe() const { return probe_; }

 private:
  GameProbe probe_;
  bool aliveStreakStarted_ = false;
  SteadyTime aliveStreakStart_{};
  bool settling_ = false;
  SteadyTime settleStart_{};
  std::chrono::nanoseconds settleLength_ = kSettleOtherwise;
  GameState previousState_ = GameState::Unknown;
};

// Where the state goes: the service link (the Connector)...
class StateService {
 public:
  virtual ~StateService() = default;
  [[nodiscard]] virtual bool IsConnected() = 0;
  // Which link is up: a new value for every new link.
  [[nodiscard]] virtual std::uint32_t Link() = 0;
  [[nodiscard]] virtual bool TakeStateRequest(std::uint32_t& id) = 0;
  virtual void SendGameUpdate(std::uint32_t id, std::int32_t state) = 0;
};

// ...and the overlay's link-state word and status text.
class StateOverlay {
 public:
  virtual ~StateOverlay() = default;
  virtual void SetState(std::int32_t linkState) = 0;
  virtual void SetStatusText(const char* text) = 0;
};

class GameStatePublisher {
 public:
  // Sends a game update when the service is connected and the state changed
  // since the last one sent, or none was sent on this link yet (an app that
  // reconnects learns the state at once), or the service asked; sets the
  // overlay in every case.
  void Publish(GameState state, StateService& service, StateOverlay& overlay);

 private:
  bool published_ = false;
  std::uint32_t publishedOnLink_ = 0;
  GameState lastPublishedState_ = GameState::Unknown;
};

// The live sides of the publication: a Connector (null: none made yet, so
// never connected) and the overlay's model.
class ConnectorStateService final : public StateService {
 public:
  explicit ConnectorStateService(service::Connector* connector) : connector_(connector) {}
  bool IsConnected() override;
  std::uint32_t Link() override;
  bool TakeStateRequest(std::uint32_t& id) override;
  void SendGameUpdate(std::uint32_t id, std::int32_t state) override;

 private:
  service::Connector* connector_;
};

class ModelStateOverlay final : public StateOverlay {
 public:
  explicit ModelStateOverlay(overlay::OverlayModel& model) : model_(model) {}
  void SetState(std::int32_t linkState) override;
  void SetStatusText(const char* text) override;

 private:
  overlay::OverlayModel& model_;
};

}  // namespace core
