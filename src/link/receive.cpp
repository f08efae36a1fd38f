// The receive side of the Connector: the receive loop, framing of each read
// and the handling of each message.
#include <array>
#include <exception>
#include <string>

#include "link/connector.hpp"
#include "link/inbound.hpp"
#include "link/protocol.hpp"
#include "link/request_parser.hpp"
#include "link/text.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"

namespace service {
namespace {

using platform::SocketHandle;

constexpr std::int64_t kSilenceLimitNs = 30'000'000'000;
constexpr std::size_t kReadSize = 8192;
// The receive thread waits for data in slices of this length, so that it sees a
// dropped link even where shutting a socket down does not wake a waiting receive.
constexpr std::uint32_t kWaitSliceMs = 100;

void TraceRunError(const std::exception& e) {
  const char* what = e.what();
  std::string text = what != nullptr && what[0] != '\0' ? what : "Unknown exception";
  LogTrace("Run error: " + text);
}

}  // namespace

void Connector::Run(const LinkRef& link) {
  recvRunning_.store(true);
  struct Exit {
    Connector* self;
    ~Exit() { self->recvRunning_.store(false); }
  } exit{this};
  framer_ = Framer();
  const SocketHandle s = link->Handle();
  std::int64_t lastData = NowNs();
  std::array<char, kReadSize> buffer{};
  // After a read that filled the buffer more bytes are most likely waiting:
  // the next read goes ahead without waiting (a wait costs a round trip of its
  // own, and a long message is read as fast as it comes).
  bool filled = false;
  try {
    for (;;) {
      if (stopping_.load() || !IsCurrent(link)) return;
      const platform::WaitResult wait =
          filled ? platform::WaitResult::Readable : platform::WaitReadable(s, kWaitSliceMs);
      if (wait == platform::WaitResult::TimedOut) {
        if (NowNs() - lastData >= kSilenceLimitNs) {
          DisconnectIf(link.get(), "recv failed");
          return;
        }
        continue;
      }
      buffer.fill(0);
      long long n = platform::ReceiveSome(s, buffer.data(), buffer.size());
      filled = n == static_cast<long long>(buffer.size());
      if (n > 0) {
        lastData = NowNs();
        Receive(link, buffer.data(), static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0) {
        DisconnectIf(link.get(), "connection closed");
        return;
      }
      if (platform::LastSocketError() == platform::kSocketWouldBlock) continue;
      DisconnectIf(link.get(), "recv failed");
      return;
    }
  } catch (...) {
    // Not an error the handling knows: the thread ends, and the health check
    // replaces the link.
  }
}

void Connector::HandleReceived(const char* data, std::size_t length) { Receive(nullptr, data, length); }

void Connector::Receive(const LinkRef& link, const char* data, std::size_t length) {
  Framed framed;
  try {
    framed = framer_.Feed(std::string_view(data, length));
  } catch (const std::exception& e) {
    TraceRunError(e);
    return;
  }
  static_assert(kMaxMessageBytes == std::size_t{1} << 20, "the WARN line names the cap");
  for (int i = 0; i < framed.oversized; ++i) support::Logger::log(support::kWarn, "[Stormbell] message over 1 MiB skipped");
  for (const std::string& message : framed.messages) {
    try {
      HandleMessageFrom(link, message);
    } catch (const std::exception& e) {
      // This message is lost; the ones after it in the same read are not.
      TraceRunError(e);
    }
  }
}

void Connector::HandleMessage(std::string_view message) { HandleMessageFrom(nullptr, message); }

void Connector::HandleMessageFrom(const LinkRef& link, std::string_view message) {
  ParsedRequest request = ParseRequest(message, ElapsedMs());
  switch (request.kind) {
    case ParsedRequest::Kind::Ignored:
      return;
    case ParsedRequest::Kind::Skipped:
      LogSkippedMessage(request.skipReason, message);
      return;
    case ParsedRequest::Kind::Ping: {
      // On the link the ping came by (the current one for a message handed in directly).
      LinkRef replyOn = link ? link : CurrentLink();
      if (replyOn) SendImmediateReply(replyOn->Handle(), request.id);
      return;
    }
    case ParsedRequest::Kind::StateRequest:
      PostStateRequest(request.id);
      return;
    case ParsedRequest::Kind::Command:
      break;
  }
  if (support::Config().logTcpMessages()) {
    // The code as the message gives it (a stop without one shows none).
    std::string line = "Received command: " + NarrowForLog(GetJsonValue(message, "code", false));
    const std::string& parameters = request.command->parameters;
    if (!parameters.empty()) line += " (params: " + NarrowForLog(parameters) + ")";
    support::Logger::logNarrow(0, line);
    support::Logger::logNarrow(0, "Adding command to queue");
  }
  EnqueueCommand(std::move(request.command));
}

}  // namespace service
