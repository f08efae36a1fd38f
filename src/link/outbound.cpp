// Outbound messages: their bytes, their traces and the sends.
#include "link/outbound.hpp"

#include <exception>
#include <optional>

#include "link/connector.hpp"
#include "link/text.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"

namespace service {
namespace {

void AppendSigned(std::string& out, std::int32_t value) { out += std::to_string(value); }
void AppendUnsigned(std::string& out, std::uint32_t value) { out += std::to_string(value); }

std::string Build(std::uint32_t id, std::int32_t status, std::string_view message,
                  std::optional<std::int32_t> timeRemaining) {
  std::string out;
  out.reserve(48 + message.size());
  out += "{\"id\":";
  AppendSigned(out, static_cast<std::int32_t>(id));  // ids of 2^31 and above come out negative
  out += ", \"status\":";
  AppendSigned(out, status);
  if (timeRemaining) {
    out += ", \"timeRemaining\":";
    AppendSigned(out, *timeRemaining);
  }
  if (!message.empty()) {
    out += ",\"message\":\"";
    AppendEscaped(out, message);
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
}

std::string BuildResponse(std::uint32_t id, std::int32_t status, std::string_view message) {
  return Build(id, status, message, std::nullopt);
}

std::string BuildTimedResponse(std::uint32_t id, std::int32_t status, std::string_view message,
                               std::int32_t timeRemaining) {
  return Build(id, status, message, timeRemaining);
}

std::string BuildGameUpdate(std::uint32_t id, std::int32_t state) {
  std::string out = "{\"id\":";
  AppendUnsigned(out, id);
  out += ",\"type\":";
  AppendSigned(out, static_cast<std::int32_t>(kRequestGameState));
  out += ",\"state\":";
  AppendSigned(out, state);
  out += '}';
  return out;
}

std::string BuildImmediateReply(std::uint32_t id) {
  std::string out = "{\"id\":";
  AppendUnsigned(out, id);
  out += ",\"type\":";
  AppendUnsigned(out, kReplyPing);
  out += ",\"status\":";
  AppendSigned(out, kStatusSuccess);
  out += '}';
  return out;
}

void Connector::Respond(std::uint32_t id, std::int32_t status, const std::string& message) {
  if (!book_.ClaimAnswer(id)) return;  // the expiry has answered it
  SendResponse(BuildResponse(id, status, message));
}

void Connector::Respond(std::uint32_t id, std::int32_t status, const std::string& message,
                        std::int32_t timeRemaining) {
  if (!book_.ClaimAnswer(id)) return;  // the expiry has answered it
  SendResponse(BuildTimedResponse(id, status, message, timeRemaining));
}

void Connector::SendResponse(std::string text) {
  try {
    std::string trace = "Sending Response: " + NarrowForLog(text);
    if (support::Config().logTcpMessages()) support::Logger::logNarrow(0, trace);
    text.push_back('\0');
    SendBytes(text);
  } catch (const std::exception& e) {
    LogTrace(std::string("Respond error normal: ") + e.what() + "\n");
  }
}

void Connector::SendGameUpdate(std::uint32_t id, std::int32_t state) {
  try {
    if (!CurrentLink()) return;
    std::string text = BuildGameUpdate(id, state);
    if (support::Config().logTcpMessages()) {
      support::Logger::logNarrow(0, "[Stormbell] Sending GameUpdate: " + NarrowForLog(text));
    }
    text.push_back('\0');
    SendBytes(text);
  } catch (...) {
    LogTrace("SendGameUpdate error\n");
  }
}

void Connector::SendBytes(const std::string& bytes) {
  // Held for the send: the socket cannot be closed, nor its number reused,
  // while this thread may still write on it. A link that is gone meanwhile is
  // shut down, and the send fails there.
  const LinkRef link = CurrentLink();
  if (!link) return;
  // One call for the whole message, so that the three sending threads never
  // interleave inside one; a short count is not retried.
  if (platform::SendOnce(link->Handle(), bytes.data(), bytes.size()) < 0 &&
      platform::LastSocketError() != platform::kSocketWouldBlock) {
    DisconnectIf(link.get(), "send failed");
  }
}

void Connector::SendImmediateReply(platform::SocketHandle socket, std::uint32_t id) {
  if (socket == platform::kInvalidSocket) return;
  std::string text = BuildImmediateReply(id);
  text.push_back('\0');
  (void)platform::SendOnce(socket, text.data(), text.size());
}

}  // namespace service
