#pragma once
// The link to the service app. Until the link lands this is the shape the
// worker talks to: never connected, nothing queued.
#include <cstdint>
#include <memory>
#include <string>

#include "link/command.hpp"

namespace service {

class Connector {
 public:
  Connector() = default;
  Connector(const Connector&) = delete;
  Connector& operator=(const Connector&) = delete;

  void Start(const std::string& port);
  [[nodiscard]] bool IsConnected() const;
  [[nodiscard]] std::int32_t QueuedCount();
  [[nodiscard]] std::shared_ptr<Command> PopCommand();
  void MarkAnswered(std::uint32_t id);
  void ForceReconnect();
  void Close();
  void Respond(std::uint32_t id, std::int32_t status, const std::string& message);
  // Whether the service asked for the game state since the last call, with the
  // id of that request; taking it clears it.
  [[nodiscard]] bool TakeStateRequest(std::uint32_t& id);
  // The game's state (a GameState code) for the request id, or 0 when not asked.
  void SendGameUpdate(std::uint32_t id, std::int32_t state);
};

}  // namespace service
