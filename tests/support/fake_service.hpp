#pragma once
// The service's end of the link for unit tests: a listening socket on
// 127.0.0.1 (any free port, or the one given) that the Connector under test
// connects to; end-to-end tests use it as a bare app that sends what it likes.
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class FakeService {
 public:
  // port 0: any free port.
  explicit FakeService(int port = 0);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  [[nodiscard]] bool Listening() const { return listen_ >= 0; }
  [[nodiscard]] const std::string& Port() const { return port_; }
  // Takes the next connection of the bridge (closing an earlier one).
  bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Sends bytes as they are, in one write.
  bool Send(std::string_view bytes);
  // The next count messages (0x00-terminated), without their terminators.
  std::vector<std::string> ReadMessages(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Whatever arrives within the time (for "nothing was sent").
  std::string ReadFor(std::chrono::milliseconds duration);
  // Waits until the bridge closes its end.
  bool WaitPeerClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
  void CloseClient();
  // Stops listening: further connects are refused.
  void StopListening();

 private:
  int listen_ = -1;
  int client_ = -1;
  std::string port_;
  std::string buffer_;
};

// A port on 127.0.0.1 where nothing listens.
[[nodiscard]] std::string ClosedPort();

// Polls the condition every 5 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace testing_support
