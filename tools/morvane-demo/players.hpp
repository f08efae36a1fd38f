#pragma once
// The two programs of the demo, driven through their consoles: stormbell-sim
// (the stand-in Stormbell app) and morvane-testbed (the stand-in game with the
// bridge, linux build or windows build under Wine).
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.hpp"

namespace demo {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Seconds since the demo started, as "[  12.3]".
[[nodiscard]] std::string Stamp();

// What the sim reports about a request or a timed effect.
struct SimEvent {
  std::string kind;  // "answer", "report", "update", "sent", "recv", "connected", "disconnected", "summary", ...
  std::uint32_t id = 0;
  int status = -1;
  std::int64_t timeRemaining = -1;
  std::int64_t latencyMs = -1;
  std::string text;  // the line without its time stamp
};

class SimPlayer {
 public:
  // Lines that the sim prints and nobody waits for (game updates, reports)
  // are handed here as they come.
  std::function<void(const SimEvent&)> onEvent;

  bool Start(const std::string& binDir, const std::string& workDir, int port);
  bool Send(const std::string& line);
  // Sends a request command; the id it went out with.
  std::optional<std::uint32_t> Request(const std::string& line, milliseconds timeout = milliseconds(5000));
  // The first event from index `from` on that matches; the index after it.
  std::optional<SimEvent> WaitFor(const std::function<bool(const SimEvent&)>& match, milliseconds timeout,
                                  std::size_t* from = nullptr);
  // The wire message received for a request id, as the sim printed it (the
  // count-th one for that id).
  [[nodiscard]] std::optional<std::string> Received(std::uint32_t id, std::size_t count = 1) const;
  // quit; its exit code.
  std::optional<int> Quit(milliseconds timeout);
  [[nodiscard]] const std::vector<SimEvent>& Events() const { return events_; }

 private:
  void Pump(milliseconds wait);

  testing_support::ChildProcess process_;
  std::vector<SimEvent> events_;
  std::size_t reported_ = 0;
};

class GamePlayer {
 public:
  // windows: run the windows build (exe and DLL copied into the game folder) under wine.
  bool Start(const std::string& binDir, const std::string& gameDir, bool windows, const std::string& wine);
  // One console line; its reply ("" when none came).
  std::string Command(const std::string& line, milliseconds timeout = milliseconds(20000));
  // Every value of the game's state.
  std::map<std::string, std::string> State();
  std::optional<int> Quit(milliseconds timeout);

 private:
  testing_support::ChildProcess process_;
};

}  // namespace demo
