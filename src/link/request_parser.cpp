// Turning one message into a request, by the key-search rules.
#include "link/request_parser.hpp"

#include <string>
#include <utility>

#include "link/inbound.hpp"
#include "link/protocol.hpp"
#include "platform/utf8.hpp"

namespace service {
namespace {

// "id" of a ping, state request or type-252 message: missing, invalid or
// negative give 0.
std::uint32_t ReadRequestId(std::string_view message) {
  std::int32_t id = 0;
  if (!TryParseInt(GetJsonValue(message, "id", true), id) || id < 0) return 0;
  return static_cast<std::uint32_t>(id);
}

// An effect request with a field that cannot be used: answered with status 1
// and this message.
ParsedRequest Reject(std::uint32_t id, std::string message) {
  ParsedRequest request;
  request.kind = ParsedRequest::Kind::Rejected;
  request.id = id;
  request.rejectMessage = std::move(message);
  return request;
}

ParsedRequest Skip(std::string_view reason) {
  ParsedRequest request;
  request.kind = ParsedRequest::Kind::Skipped;
  request.skipReason = reason;
  return request;
}

// A duration is whole milliseconds from 0 to 2147483647. Missing (or empty, or
// null) means none; anything else is kept as malformed, for dispatch to refuse.
void ReadDuration(const std::string& text, Command& command) {
  command.duration = 0;
  if (text.empty() || text == "null") return;
  std::int32_t value = 0;
  const bool digitsOnly = text.find_first_not_of("0123456789") == std::string::npos;
  if (digitsOnly && TryParseInt(text, value) && value >= 0) {
    command.duration = value;
    return;
  }
  command.durationMalformed = true;
  // Quoted back to the app and into the log: printable ASCII only, and short.
  constexpr std::size_t kShown = 32;
  for (char c : std::string_view(text).substr(0, kShown)) command.durationText += (c >= 0x20 && c < 0x7F) ? c : '?';
  if (text.size() > kShown) command.durationText += "...";
}

}  // namespace

ParsedRequest ParseRequest(std::string_view message, std::int64_t receivedMs) {
  std::int32_t signedType = 0;
  if (!TryParseInt(GetJsonValue(message, "type", true), signedType)) return Skip("invalid type");
  const auto type = static_cast<std::uint32_t>(signedType);
  ParsedRequest request;
  switch (type) {
    case kRequestIgnored224:
    case kRequestIgnored255:
      return request;
    case kRequestIgnored252:
      (void)ReadRequestId(message);
      return request;
    case kRequestPing:
      request.kind = ParsedRequest::Kind::Ping;
      request.id = ReadRequestId(message);
      return request;
    case kRequestGameState:
      request.kind = ParsedRequest::Kind::StateRequest;
      request.id = ReadRequestId(message);
      return request;
    case kRequestStartType0:
    case kRequestStart:
    case kRequestStop:
      break;
    default:
      return Skip("unsupported request type");
  }

  std::int32_t id = 0;
  if (!TryParseInt(GetJsonValue(message, "id", true), id) || id < 0) return Skip("invalid id");
  auto command = std::make_shared<Command>();
  command->id = static_cast<std::uint32_t>(id);
  command->type = type;
  command->code = GetJsonValue(message, "code", false);
  command->viewer = GetViewer(message);
  command->parameters = GetParameters(message);
  // The texts go to the log and the overlay as text: each one must be UTF-8.
  // Each keeps only the memory it needs, which is what the queue's bound counts.
  for (const auto& [name, text] : {std::pair{"code", &command->code}, std::pair{"viewer", &command->viewer},
                                   std::pair{"parameters", &command->parameters}}) {
    if (!platform::utf8::IsWellFormed(*text)) return Reject(command->id, std::string(name) + ": not UTF-8");
    text->shrink_to_fit();
  }
  ReadDuration(GetJsonValue(message, "duration", false), *command);
  if (!TryParseInt(GetJsonValue(message, "quantity", false), command->quantity) || command->quantity < 1) {
    command->quantity = 1;
  }
  if (type == kRequestStop && command->code.empty()) command->code = "stopall";
  command->receivedMs = receivedMs;
  request.kind = ParsedRequest::Kind::Command;
  request.command = std::move(command);
  return request;
}

}  // namespace service
