#pragma once
// The bytes of every message the bridge sends (without the 0x00 terminator).
// They are appended from fixed pieces; their spacing is part of the wire format.
#include <cstdint>
#include <string>
#include <string_view>

#include "link/protocol.hpp"

namespace service {

// {"id":<id>, "status":<status>[,"message":"<text>"]}
[[nodiscard]] std::string BuildResponse(std::uint32_t id, std::int32_t status, std::string_view message);
// {"id":<id>, "status":<status>, "timeRemaining":<ms>[,"message":"<text>"]}
[[nodiscard]] std::string BuildTimedResponse(std::uint32_t id, std::int32_t status, std::string_view message,
                                             std::int32_t timeRemaining);
// {"id":<id>,"type":253,"state":<state>}
[[nodiscard]] std::string BuildGameUpdate(std::uint32_t id, std::int32_t state);
// {"id":<id>,"type":241,"status":0}
[[nodiscard]] std::string BuildImmediateReply(std::uint32_t id);
// Tab, line feed, carriage return, double quote and backslash become two
// characters; every other byte is copied.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace service
