#include "feed/feed_server.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <random>
#include <vector>

#include "feed/feed_page.hpp"
#include "platform/clock.hpp"
#include "platform/socket.hpp"
#include "platform/threads.hpp"
#include "support/logger.hpp"

namespace feed {
namespace {

using platform::SocketHandle;

constexpr std::uint32_t kWaitSliceMs = 50;

const char* Reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

// Headers every answer carries: nothing is cached, nothing is sniffed, no
// other site may frame the page; no CORS header, so no other site's page may
// read the feed.
constexpr const char* kCommonHeaders =
    "Cache-Control: no-store\r\nX-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n";

std::string ResponseBytes(const FeedResponse& response) {
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) + "\r\n" +
                    kCommonHeaders + response.headers;
  if (response.stream) return out + "\r\n" + response.body;
  return out + "Content-Length: " + std::to_string(response.body.size()) + "\r\nConnection: close\r\n\r\n" +
         response.body;
}

FeedResponse Text(int status, const std::string& text, const std::string& extra = "") {
  FeedResponse response;
  response.status = status;
  response.headers = "Content-Type: text/plain; charset=utf-8\r\n" + extra;
  response.body = text + "\n";
  return response;
}

// A nonce for the page's script: 128 random bits in hex.
std::string Nonce() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string nonce;
  for (int part = 0; part < 2; ++part) {
    std::uint64_t bits = random();
    for (int i = 0; i < 16; ++i, bits >>= 4) nonce.push_back(kHex[bits & 15]);
  }
  return nonce;
}

bool LaterOrBusy(int error) { return error == platform::kSocketWouldBlock || error == platform::kSocketTimedOut; }

struct Client {
  SocketHandle socket = platform::kInvalidSocket;
  HttpHeadReader reader;
  std::uint64_t acceptedMs = 0;
  bool heardFrom = false;  // some byte of a request came
  std::string unsent;
  bool served = false;     // its request took one of the kMaxClients places
  bool streaming = false;
  bool closeWhenSent = false;
  std::uint64_t lastEvent = 0;
  std::uint64_t lastSendMs = 0;  // when it last took a byte
};

// Sends what waits until the socket takes no more; false when the connection failed.
bool SendWaiting(Client& client, std::uint64_t now) {
  while (!client.unsent.empty()) {
    const long long sent = platform::SendOnce(client.socket, client.unsent.data(), client.unsent.size());
    if (sent <= 0) return sent == 0 || LaterOrBusy(platform::LastSocketError());
    client.unsent.erase(0, static_cast<std::size_t>(sent));
    client.lastSendMs = now;
  }
  return true;
}

}  // namespace

std::string RefusalBytes(int status) {
  // A full server: the page's script and the browser may try again shortly.
  return ResponseBytes(Text(status, Reason(status), status == 503 ? "Retry-After: 2\r\n" : ""));
}

bool HostNamesUs(std::string_view host, int port) {
  // Only this machine's own names for the feed: a page of another site that
  // points a name of its own at 127.0.0.1 sends that name. Browsers leave the
  // port out when it is 80.
  std::string_view name = host;
  const std::size_t colon = host.rfind(':');
  if (colon != std::string_view::npos) {
    if (host.substr(colon + 1) != std::to_string(port)) return false;
    name = host.substr(0, colon);
  } else if (port != 80) {
    return false;
  }
  return name == "127.0.0.1" || EqualsNoCase(name, "localhost");
}

FeedResponse FeedServer::Answer(const HttpRequestHead& head) {
  const bool hostOk = head.hostCount == 1 && HostNamesUs(head.host, port_.load());
  if (!hostOk) return Text(403, "Forbidden");
  const std::string_view path = head.Path();
  const bool known = path == "/" || path == "/state" || path == "/events" || path == "/custom.css";
  if (!known) return Text(404, "Not Found");
  if (head.method != "GET") return Text(405, "Method Not Allowed", "Allow: GET\r\n");

  FeedResponse response;
  const std::uint64_t now = clock_();
  if (path == "/") {
    const std::string nonce = Nonce();
    response.headers = "Content-Type: text/html; charset=utf-8\r\nContent-Security-Policy: default-src 'none'; "
                       "script-src 'nonce-" +
                       nonce +
                       "'; style-src 'self' 'unsafe-inline'; connect-src 'self'; img-src 'self' data: https:; "
                       "font-src 'self' data: https:; base-uri 'none'; form-action 'none'; frame-ancestors 'none'\r\n";
    response.body = FeedPage(nonce, board_.StateJson(now));
  } else if (path == "/state") {
    response.headers = "Content-Type: application/json\r\n";
    response.body = board_.StateJson(now) + "\n";
  } else if (path == "/events") {
    response.stream = true;
    response.headers = "Content-Type: text/event-stream\r\nConnection: keep-alive\r\n";
    // The picture as it is now; the events after it follow.
    response.body = "retry: 1000\n\nevent: state\ndata: {\"type\":\"state\",\"subject\":null,\"state\":" +
                    board_.StateJson(now) + "}\n\n";
  } else {
    std::optional<std::string> css = customCss_ ? customCss_() : std::nullopt;
    if (!css) return Text(404, "Not Found");
    response.headers = "Content-Type: text/css; charset=utf-8\r\n";
    response.body = std::move(*css);
  }
  return response;
}

bool FeedServer::Start(int port) {
  stopping_.store(false);
  running_.store(true);
  try {
    platform::StartThread("sb-feed", [this, port] { Run(port); });
    return true;
  } catch (const std::exception&) {
    running_.store(false);
    support::Logger::log(support::kWarn, "feed: could not start its thread; no feed this session");
    return false;
  }
}

void FeedServer::Run(int port) {
  platform::SocketLibraryStartup();
  const SocketHandle listener = platform::ListenLoopbackAlone(port);
  if (listener == platform::kInvalidSocket) {
    support::Logger::log(support::kWarn, "feed: cannot listen on 127.0.0.1:%d (%s); no feed this session", port,
                         platform::LastSocketErrorText().c_str());
  } else {
    (void)platform::SetNonBlocking(listener);
    listener_ = listener;
    port_.store(platform::BoundPort(listener));
    support::Logger::log(support::kInfo, "feed: serving http://127.0.0.1:%d/", port_.load());
    Serve();
    platform::CloseSocket(listener_);
    listener_ = platform::kInvalidSocket;
    port_.store(0);
  }
  platform::SocketLibraryCleanup();
  running_.store(false);
}

void FeedServer::Serve() {
  std::vector<std::unique_ptr<Client>> clients;
  std::vector<platform::SocketWait> waits;
  auto close = [](Client& client) {
    platform::CloseSocket(client.socket);
    client.socket = platform::kInvalidSocket;
  };
  try {
    while (!stopping_.load()) {
      waits.clear();
      waits.push_back({listener_, true, false});
      for (const auto& client : clients) waits.push_back({client->socket, true, !client->unsent.empty()});
      if (platform::WaitSockets(waits.data(), waits.size(), kWaitSliceMs) < 0) platform::SleepMs(kWaitSliceMs);
      const std::uint64_t now = clock_();
      std::size_t served = static_cast<std::size_t>(
          std::count_if(clients.begin(), clients.end(), [](const auto& c) { return c->served; }));

      for (std::size_t i = 0; i < clients.size(); ++i) {
        Client& client = *clients[i];
        const platform::SocketWait& wait = waits[i + 1];
        if (wait.failed) {
          close(client);
          continue;
        }
        if (wait.readable) {
          std::array<char, 4096> buffer{};
          const long long n = platform::ReceiveSome(client.socket, buffer.data(), buffer.size());
          if (n == 0 || (n < 0 && !LaterOrBusy(platform::LastSocketError()))) {
            close(client);
            continue;
          }
          if (n > 0 && client.reader.state() == HttpHeadReader::State::NeedMore && !client.closeWhenSent) {
            client.heardFrom = true;
            switch (client.reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
              case HttpHeadReader::State::NeedMore: break;
              case HttpHeadReader::State::TooLarge:
                client.unsent = RefusalBytes(431);
                client.closeWhenSent = true;
                break;
              case HttpHeadReader::State::Malformed:
                client.unsent = RefusalBytes(400);
                client.closeWhenSent = true;
                break;
              case HttpHeadReader::State::Complete: {
                client.closeWhenSent = true;
                // Full: the request is refused, never a connection that has
                // not asked yet (browsers open spare ones and use them later).
                if (served >= kMaxClients) {
                  client.unsent = RefusalBytes(503);
                  break;
                }
                const FeedResponse response = Answer(client.reader.head());
                client.unsent = ResponseBytes(response);
                client.served = true;
                ++served;
                client.streaming = response.stream;
                client.closeWhenSent = !response.stream;
                client.lastEvent = board_.LastEvent();
                client.lastSendMs = now;
                break;
              }
            }
          }
        }
        if (client.reader.state() == HttpHeadReader::State::NeedMore && !client.closeWhenSent &&
            now - client.acceptedMs >= kHeadTimeoutMs) {
          if (!client.heardFrom) {
            close(client);  // a connection opened ahead and never used: closed without a word
            continue;
          }
          client.unsent = RefusalBytes(408);
          client.closeWhenSent = true;
        }
        // What waits goes first; only then is the client judged.
        if (!SendWaiting(client, now)) {
          close(client);
          continue;
        }
        if (client.streaming) {
          if (client.unsent.empty()) {
            // The events since the last it took; more than a backlog's worth
            // come as one picture.
            client.lastEvent = board_.EventsAfter(client.lastEvent, now, client.unsent, kMaxUnsentBytes);
            if (client.unsent.empty() && now - client.lastSendMs >= kKeepAliveMs) client.unsent = ": keep-alive\n\n";
            if (!SendWaiting(client, now)) {
              close(client);
              continue;
            }
          } else if (now - client.lastSendMs >= kStalledMs) {
            close(client);  // a page that stopped reading
            continue;
          }
        }
        if (client.closeWhenSent && client.unsent.empty()) {
          platform::ShutdownSocket(client.socket);
          close(client);
        }
      }
      clients.erase(std::remove_if(clients.begin(), clients.end(),
                                   [](const auto& c) { return c->socket == platform::kInvalidSocket; }),
                    clients.end());

      if (waits[0].readable) {
        for (int taken = 0; taken < 8; ++taken) {
          const SocketHandle socket = platform::AcceptConnection(listener_);
          if (socket == platform::kInvalidSocket) break;
          if (clients.size() >= kMaxConnections) {
            platform::CloseSocket(socket);  // more than the feed holds: closed without a word
            continue;
          }
          (void)platform::SetNonBlocking(socket);
          auto client = std::make_unique<Client>();
          client->socket = socket;
          client->acceptedMs = now;
          clients.push_back(std::move(client));
        }
      }
    }
    // The last events (an unload's ends) go to the pages that wait for them,
    // as far as their sockets take them now.
    const std::uint64_t now = clock_();
    for (auto& client : clients) {
      if (!client->streaming || client->socket == platform::kInvalidSocket) continue;
      if (client->unsent.empty()) client->lastEvent = board_.EventsAfter(client->lastEvent, now, client->unsent,
                                                                         kMaxUnsentBytes);
      (void)SendWaiting(*client, now);
    }
  } catch (...) {
    // Out of memory or the like: the feed ends, the bridge goes on.
  }
  for (auto& client : clients) {
    if (client->socket != platform::kInvalidSocket) platform::CloseSocket(client->socket);
  }
}

}  // namespace feed
