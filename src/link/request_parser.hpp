#pragma once
// What one message from the app asks for: a ping, a game-state request, an
// effect request (a Command), nothing, or a skip with its reason. Values are
// found by the key-search rules of inbound.hpp.
#include <cstdint>
#include <memory>
#include <string_view>

#include "link/command.hpp"

namespace service {

struct ParsedRequest {
  enum class Kind { Ping, StateRequest, Command, Ignored, Skipped };
  Kind kind = Kind::Ignored;
  std::uint32_t id = 0;                // of a ping or a state request
  std::shared_ptr<Command> command;    // of an effect request
  std::string_view skipReason;         // "invalid type", "invalid id", "unsupported request type"
};

// receivedMs stamps the Command. Throws std::range_error("bad conversion") when
// the code or the viewer is not UTF-8: such a message is lost.
[[nodiscard]] ParsedRequest ParseRequest(std::string_view message, std::int64_t receivedMs);

}  // namespace service
