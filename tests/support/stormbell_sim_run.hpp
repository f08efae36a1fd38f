#pragma once
// One run of stormbell-sim (the stand-in service app; the linux build, or the
// windows build under Wine) for end-to-end tests, driven through its console.
// It listens in this process's network, so the testbed started by the same test
// (either build) finds it on 127.0.0.1.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"

namespace testing_support {

// The two sides of a session: the game's build and the service app's.
struct SessionBuilds {
  Build game = Build::Linux;
  Build sim = Build::Linux;
};
// Every known game build with the linux sim, then (when the windows build is
// known) the windows game with the windows sim: "Linux", "Windows", "WindowsBoth".
[[nodiscard]] std::vector<SessionBuilds> AvailableSessions();
// Only those with the linux sim (for the slow suites: one windows run is enough).
[[nodiscard]] std::vector<SessionBuilds> LinuxSimSessions();
[[nodiscard]] std::string SessionName(const SessionBuilds& builds);
inline void PrintTo(const SessionBuilds& builds, std::ostream* out) { *out << SessionName(builds); }

class StormbellSimRun {
 public:
  explicit StormbellSimRun(Build build = Build::Linux) : build_(build) {}
  ~StormbellSimRun();
  StormbellSimRun(const StormbellSimRun&) = delete;
  StormbellSimRun& operator=(const StormbellSimRun&) = delete;

  // Starts the sim with these arguments and waits until it listens: on this
  // test program's own port (see service_port.hpp) unless they name one.
  bool Start(const std::vector<std::string>& args = {}, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // One console line.
  bool Send(const std::string& line);
  // Sends a request command (start, stop, state, ping, raw) and gives the id
  // that it went out with, from the "sent" line.
  std::optional<std::uint32_t> Request(const std::string& line,
                                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // The count-th output line (from the start) that holds text, waiting for it.
  std::optional<std::string> WaitFor(const std::string& text, std::chrono::milliseconds timeout,
                                     std::size_t count = 1);
  // Asks the bridge for the game state until it answers Ready (1).
  bool WaitReady(std::chrono::milliseconds timeout);
  // The count-th connection of the bridge.
  bool WaitConnected(std::chrono::milliseconds timeout, std::size_t count = 1);
  // The count-th message received from the bridge that begins with prefix,
  // exactly as received (without its terminator).
  std::optional<std::string> WaitForMessage(const std::string& prefix, std::chrono::milliseconds timeout,
                                            std::size_t count = 1);
  // Output lines so far that hold text.
  [[nodiscard]] std::size_t Count(const std::string& text);
  // Every output line so far, time stamps included.
  [[nodiscard]] const std::vector<std::string>& Lines();
  [[nodiscard]] std::string Transcript();

  // "quit", then the exit code.
  std::optional<int> Quit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);
  [[nodiscard]] std::string Stderr() const;
  // The port it listens on (0 before it does).
  [[nodiscard]] int Port() const { return port_; }

  // Seconds since the sim started, from a line's time stamp ("[   12.345] ...").
  [[nodiscard]] static double TimeOf(const std::string& line);
  // A line without its time stamp.
  [[nodiscard]] static std::string Text(const std::string& line);

 private:
  void Pump(std::chrono::milliseconds wait);
  // Once the process has ended: waits until its listening socket is gone too.
  void Release();

  Build build_;
  TempDir dir_;
  ChildProcess process_;
  std::vector<std::string> lines_;
  int port_ = 0;
};

}  // namespace testing_support
