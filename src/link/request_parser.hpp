#pragma once
// What one message from the app asks for: a ping, a game-state request, an
// effect request (a Command), an effect request that cannot be used (its id and
// what is wrong with it: the app gets status 1 at once), nothing, or a skip with
// its reason. Values are found by the key-search rules of inbound.hpp.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "link/command.hpp"

namespace service {

struct ParsedRequest {
  enum class Kind { Ping, StateRequest, Command, Rejected, Ignored, Skipped };
  Kind kind = Kind::Ignored;
  std::uint32_t id = 0;                // of a ping, a state request or a rejected request
  std::shared_ptr<Command> command;    // of an effect request
  std::string_view skipReason;         // "invalid type", "invalid id", "unsupported request type"
  std::string rejectMessage;           // of a rejected request: which field is wrong, and how
};

// receivedMs stamps the Command. Never throws for what the message holds: once
// its id is read, a request with a field it cannot use (a text that is not
// UTF-8) is Rejected.
[[nodiscard]] ParsedRequest ParseRequest(std::string_view message, std::int64_t receivedMs);

}  // namespace service
