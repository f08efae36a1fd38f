// Outbound messages: their bytes, their traces and the sends.
#include "link/outbound.hpp"

#include <exception>
#include <optional>

#include "link/connector.hpp"
#include "link/text.hpp"
#include "link/whole_send.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"
#include "support/session_recorder.hpp"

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

bool Connector::MayRespond(std::uint32_t id) {
  const Command* applying = answering_.load();
  if (applying == nullptr || applying->id != id) return true;  // a report on a running effect
  return book_.ClaimAnswer(*applying);
}

void Connector::Respond(std::uint32_t id, std::int32_t status, const std::string& message) {
  if (!MayRespond(id)) return;
  SendResponse(BuildResponse(id, status, message));
}

void Connector::Respond(std::uint32_t id, std::int32_t status, const std::string& message,
                        std::int32_t timeRemaining) {
  if (!MayRespond(id)) return;
  SendResponse(BuildTimedResponse(id, status, message, timeRemaining));
}

void Connector::SendResponse(std::string text, bool expiry) {
  try {
    std::string trace = "Sending Response: " + TextForLog(text);
    if (support::Config().logTcpMessages()) support::Logger::logNarrow(0, trace);
    text.push_back('\0');
    SendBytes(text, expiry);
  } catch (const std::exception& e) {
    LogTrace(std::string("Respond error normal: ") + e.what() + "\n");
  }
}

void Connector::SendGameUpdate(std::uint32_t id, std::int32_t state) {
  try {
    if (!outbox_ && !CurrentLink()) return;
    std::string text = BuildGameUpdate(id, state);
    if (support::Config().logTcpMessages()) {
      support::Logger::logNarrow(0, "[Stormbell] Sending GameUpdate: " + TextForLog(text));
    }
    text.push_back('\0');
    SendBytes(text);
  } catch (...) {
    LogTrace("SendGameUpdate error\n");
  }
}

void Connector::NoteSent(const std::string& bytes, bool expiry) {
  if (recorder_ == nullptr) return;
  const std::string_view message(bytes.data(), bytes.empty() || bytes.back() != '\0' ? bytes.size() : bytes.size() - 1);
  support::SessionLine line("out");
  line.Text("b", message);
  if (expiry) line.Num("x", 1);
  recorder_->Note(line);
}

void Connector::SendBytes(const std::string& bytes, bool expiry) {
  // Held for the send: the socket cannot be closed, nor its number reused,
  // while this thread may still write on it. A link that is gone meanwhile is
  // shut down, and the send fails there.
  if (outbox_) {
    NoteSent(bytes, expiry);
    outbox_(bytes);
    return;
  }
  const LinkRef link = CurrentLink();
  if (!link) return;
  NoteSent(bytes, expiry);
  SendOn(link, bytes);
}

void Connector::SendOn(const LinkRef& link, const std::string& bytes) {
  SendOutcome outcome = SendOutcome::kSent;
  {
    std::lock_guard lock(sendLock_);
    outcome = SendWhole(bytes, [&](const char* data, std::size_t size) {
      SendStep step;
      step.sent = platform::SendOnce(link->Handle(), data, size);
      step.wouldBlock = step.sent < 0 && platform::LastSocketError() == platform::kSocketWouldBlock;
      return step;
    });
  }
  // Nothing sent because the app has not read for the whole send time-out:
  // this message is lost, the link stays. Anything else that stops a message
  // would leave the app's framing inside it.
  if (outcome == SendOutcome::kBroken) DisconnectIf(link.get(), "send failed");
}

}  // namespace service
