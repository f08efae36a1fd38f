#pragma once
// The feed's web server: on 127.0.0.1 only, from a thread of its own
// ("sb-feed"), it serves the page (/), its data (/state), a stream of changes
// (/events, Server-Sent Events) and the streamer's own style (/custom.css).
// Everything about a client is bounded: its request head (8 KB, 5 s), the
// number of requests served at once (16) and of connections held (32), and
// what waits for a page: events beyond 64 KB come as one picture, and a page
// that takes no byte of what waits for 10 s is dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "feed/feed_board.hpp"
#include "feed/http_request.hpp"

namespace feed {

inline constexpr std::size_t kMaxClients = 16;
// Connections held, also those that have not sent their request yet; beyond
// them a connection is closed at once.
inline constexpr std::size_t kMaxConnections = 2 * kMaxClients;
inline constexpr std::uint64_t kHeadTimeoutMs = 5000;
// The most a page's events may take before they come as one picture.
inline constexpr std::size_t kMaxUnsentBytes = 64 * 1024;
// A page that takes no byte of what waits for it this long is dropped.
inline constexpr std::uint64_t kStalledMs = 10000;
inline constexpr std::uint64_t kKeepAliveMs = 15000;

// What a request gets, decided from its head alone.
struct FeedResponse {
  int status = 200;
  std::string headers;  // after the status line, each ending in CRLF, without the blank line
  std::string body;
  bool stream = false;  // /events: the connection stays and carries events
};

class FeedServer {
 public:
  using Clock = std::function<std::uint64_t()>;
  using CssReader = std::function<std::optional<std::string>()>;

  FeedServer(FeedBoard& board, Clock clock, CssReader customCss)
      : board_(board), clock_(std::move(clock)), customCss_(std::move(customCss)) {}

  // Starts the thread, which listens on 127.0.0.1:port (0: any free port).
  // The socket library is started there, never under the loader's lock of an
  // attach. A port that cannot be had ends the thread with a WARN line.
  // False when the thread could not be made.
  bool Start(int port);
  // Asks the thread to end; it closes every socket within 100 ms.
  void Stop() { stopping_.store(true); }
  [[nodiscard]] bool Running() const { return running_.load(); }
  // The port it listens on; 0 until it does (and after a failed start).
  [[nodiscard]] int Port() const { return port_.load(); }

  // The answer to one complete request head (exposed for the tests).
  [[nodiscard]] FeedResponse Answer(const HttpRequestHead& head);

 private:
  void Run(int port);
  void Serve();

  FeedBoard& board_;
  Clock clock_;
  CssReader customCss_;
  std::intptr_t listener_ = -1;
  std::atomic<int> port_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> running_{false};
};

// A bare response for a refusal: status line, short text body, connection
// closed; a 503 says when to try again (Retry-After).
[[nodiscard]] std::string RefusalBytes(int status);

// True when a Host header's value names the feed on this machine:
// 127.0.0.1:PORT or localhost:PORT, and without the port when it is 80.
[[nodiscard]] bool HostNamesUs(std::string_view host, int port);

}  // namespace feed
