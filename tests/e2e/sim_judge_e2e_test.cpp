// stormbell-sim as a judge of the bridge: against a deliberately wrong peer in
// the bridge's place (a bare TCP client that answers as a test tells it), a
// run with --expect-all-answered fails when a request is answered twice or a
// timed effect reported running never reports its end, and names the ids.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/stormbell_sim_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::StormbellSimRun;

// The bridge's end, played by the test: connects to the sim and sends what it is told.
class WrongBridge {
 public:
  ~WrongBridge() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Connect(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  bool Send(const std::string& json) {
    const std::string bytes = json + '\0';
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // The next message from the sim that holds text (keep-alives and the like are passed over).
  std::optional<std::string> WaitFor(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (std::size_t nul = buffer_.find('\0'); nul != std::string::npos; nul = buffer_.find('\0')) {
        std::string message = buffer_.substr(0, nul);
        buffer_.erase(0, nul + 1);
        if (message.find(text) != std::string::npos) return message;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd fd{fd_, POLLIN, 0};
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

TEST(LinuxSimJudgeE2E, ARunFailsWhenTheBridgeAnswersTwiceOrNeverEndsATimedEffect) {
  struct Case {
    const char* what;
    std::vector<std::string> answers;  // <id> stands for the request's id
    int exitCode;
    const char* named;  // the summary line that names the id
  };
  const Case cases[] = {
      {"one answer", {R"({"id":<id>, "status":0})"}, 0, nullptr},
      {"a timed effect with its end",
       {R"({"id":<id>, "status":0, "timeRemaining":5000})", R"({"id":<id>, "status":8})"},
       0,
       nullptr},
      {"answered twice", {R"({"id":<id>, "status":0})", R"({"id":<id>, "status":1})"}, 1, "ids answered more than once: ["},
      {"a timed start's answer sent again",
       {R"({"id":<id>, "status":0, "timeRemaining":5000})", R"({"id":<id>, "status":0, "timeRemaining":5000})",
        R"({"id":<id>, "status":8})"},
       1,
       "ids answered more than once: ["},
      {"reported running, never ended", {R"({"id":<id>, "status":0, "timeRemaining":5000})"}, 1,
       "timed effects without an end: ["},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StormbellSimRun sim;
    ASSERT_TRUE(sim.Start({"--port", "0", "--expect-all-answered", "--keepalive", "0"})) << sim.Stderr();
    const auto listening = sim.WaitFor("listening on 127.0.0.1:", 1s);
    ASSERT_TRUE(listening);
    const int port = std::atoi(listening->substr(listening->rfind(':') + 1).c_str());
    WrongBridge bridge;
    ASSERT_TRUE(bridge.Connect(port));
    ASSERT_TRUE(sim.WaitConnected(5s));
    const auto id = sim.Request("start invulnerable --duration 5000");
    ASSERT_TRUE(id);
    const std::string idText = std::to_string(*id);
    ASSERT_TRUE(bridge.WaitFor("\"id\":" + idText + ",\"type\":1", 5s));
    for (std::string answer : c.answers) {
      answer.replace(answer.find("<id>"), 4, idText);
      ASSERT_TRUE(bridge.Send(answer));
      ASSERT_TRUE(sim.WaitFor("recv " + answer, 5s, sim.Count("recv " + answer) + 1)) << sim.Transcript();
    }
    EXPECT_EQ(sim.Quit(), c.exitCode) << sim.Transcript();
    if (c.named != nullptr) {
      EXPECT_EQ(sim.Count(std::string(c.named) + idText + "]"), 1u) << sim.Transcript();
    }
  }
}

}  // namespace
