#pragma once
// The numbers of the link to the Stormbell app, named once: request types,
// the statuses of answers, and the link's limits.
#include <cstddef>
#include <cstdint>

namespace service {

// The "type" of a message from the app (compared as an unsigned number).
inline constexpr std::uint32_t kRequestStartType0 = 0;  // a start, handled like type 1
inline constexpr std::uint32_t kRequestStart = 1;
inline constexpr std::uint32_t kRequestStop = 2;
inline constexpr std::uint32_t kRequestIgnored224 = 224;
inline constexpr std::uint32_t kRequestPing = 240;  // answered at once with kReplyPing
inline constexpr std::uint32_t kRequestIgnored252 = 252;
inline constexpr std::uint32_t kRequestGameState = 253;  // answered by a game update of this type
inline constexpr std::uint32_t kRequestIgnored255 = 255;
// The "type" of the bridge's reply to a ping.
inline constexpr std::uint32_t kReplyPing = 241;

[[nodiscard]] constexpr bool IsStartType(std::uint32_t type) {
  return type == kRequestStartType0 || type == kRequestStart;
}

// The statuses an answer carries.
inline constexpr std::int32_t kStatusSuccess = 0;
inline constexpr std::int32_t kStatusRejected = 1;  // unknown code, or expired
inline constexpr std::int32_t kStatusNotApplied = 3;
inline constexpr std::int32_t kStatusPaused = 6;
inline constexpr std::int32_t kStatusResumed = 7;
inline constexpr std::int32_t kStatusFinished = 8;

// The answer of a start that cannot be applied now.
inline constexpr const char* kNotAppliedMessage = "effect could not be applied";
// The answer of a request that the full queue turns away (status 1).
inline constexpr const char* kBusyMessage = "busy";

// Request ids run from 0 to this; a message with another id is skipped.
inline constexpr std::uint32_t kMaxRequestId = 2147483647;
// A message longer than this is skipped whole.
inline constexpr std::size_t kMaxMessageBytes = std::size_t{1} << 20;
// A request left unanswered for longer than this gets kStatusRejected.
inline constexpr std::int64_t kExpiryMs = 15000;

}  // namespace service
