// The receive side of the Connector: the receive loop, framing of each read
// and the handling of each message.
#include <array>
#include <exception>
#include <string>

#include "link/connector.hpp"
#include "link/inbound.hpp"
#include "link/outbound.hpp"
#include "link/protocol.hpp"
#include "link/request_parser.hpp"
#include "link/text.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"
#include "support/session_recorder.hpp"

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
  // Every receive follows a wait that found data, even right after a read that
  // filled the buffer: a receive with nothing to read would block for the
  // socket's whole receive time-out, and where shutting a socket down does not
  // wake it, a dropped link (F9) would hold the next one back that long. A wait
  // with data already there returns at once.
  try {
    for (;;) {
      if (stopping_.load() || !IsCurrent(link)) return;
      const platform::WaitResult wait = platform::WaitReadable(s, kWaitSliceMs);
      if (wait == platform::WaitResult::TimedOut) {
        if (NowNs() - lastData >= kSilenceLimitNs) {
          DisconnectIf(link.get(), "recv failed");
          return;
        }
        continue;
      }
      buffer.fill(0);
      long long n = platform::ReceiveSome(s, buffer.data(), buffer.size());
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
  if (recorder_ != nullptr) recorder_->Note(support::SessionLine("in").Text("b", message));
  ParsedRequest request = ParseRequest(message, ElapsedMs());
  switch (request.kind) {
    case ParsedRequest::Kind::Ignored:
      return;
    case ParsedRequest::Kind::Skipped:
      LogSkippedMessage(request.skipReason, message);
      return;
    case ParsedRequest::Kind::Ping: {
      // On the link the ping came by (the current one for a message handed in directly).
      const std::string reply = BuildImmediateReply(request.id) + '\0';
      if (link) {
        NoteSent(reply, false);
        SendOn(link, reply);
      } else {
        SendBytes(reply);
      }
      return;
    }
    case ParsedRequest::Kind::Rejected:
      // Its id is known: the app hears at once what was wrong, whatever the log settings.
      // (The message itself is not traced: its text is what is wrong.)
      SendResponse(BuildResponse(request.id, kStatusRejected, request.rejectMessage));
      if (support::Config().logTcpMessages()) {
        support::Logger::logNarrow(0, "[Stormbell] Rejected request " + std::to_string(request.id) + " (" +
                                          request.rejectMessage + ")");
      }
      return;
    case ParsedRequest::Kind::StateRequest:
      PostStateRequest(request.id);
      return;
    case ParsedRequest::Kind::Command:
      break;
  }
  if (support::Config().logTcpMessages()) {
    // The code as the message gives it (a stop without one shows none).
    std::string line = "Received command: " + TextForLog(GetJsonValue(message, "code", false));
    const std::string& parameters = request.command->parameters;
    if (!parameters.empty()) line += " (params: " + TextForLog(parameters) + ")";
    support::Logger::logNarrow(0, line);
    support::Logger::logNarrow(0, "Adding command to queue");
  }
  EnqueueCommand(std::move(request.command));
}

}  // namespace service
