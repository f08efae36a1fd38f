#pragma once
// The effect engine's bindings in the bridge: the game link's effect actions,
// the Connector's answers and the overlay's setters, and the process's engine.
#include "effects/effect_engine.hpp"
#include "effects/effect_sides.hpp"

namespace service {
class Connector;
}

namespace effects {

// Answers through a Connector.
class ConnectorAnswers final : public EffectService {
 public:
  explicit ConnectorAnswers(service::Connector& connector) : connector_(connector) {}
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message) override;
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message, std::int32_t timeRemaining) override;
  void MarkAnswered(std::uint32_t id) override;

 private:
  service::Connector& connector_;
};

// The process's engine, bound to the game link, the overlay and the bridge state.
EffectEngine& Engine();

}  // namespace effects
