#pragma once
// Follows every request the sim sends: its first (final) answer and latency,
// the 6/7/8 reports of a timed effect, and answers that should not be there.
#include <cstdint>
#include <string>
#include <vector>

#include "stormbell-sim/commands.hpp"
#include "stormbell-sim/json.hpp"

namespace sim {

struct TrackedRequest {
  std::uint32_t id = 0;
  RequestKind kind = RequestKind::Other;
  std::string code;
  std::int64_t sentMs = 0;
  int answers = 0;           // final answers (effect requests), replies (state, ping)
  int status = -1;           // of the first final answer; the state of a game update
  std::int64_t latencyMs = -1;
  bool running = false;      // a timed effect between its status 0 and its end
  std::vector<int> reports;  // 6, 7, 8 and an ending 0 of a timed effect
  int duplicates = 0;        // final answers after the first
};

class Tracker {
 public:
  void Sent(const Outgoing& request, std::int64_t nowMs);
  // One message from the bridge (valid JSON); gives the lines that explain it.
  std::vector<std::string> Received(const JsonValue& message, std::int64_t nowMs);

  // Every request has its answer and no timed effect is still running.
  [[nodiscard]] bool AllDone() const;
  // Effect requests (start, stop) without an answer, or with more than one.
  [[nodiscard]] std::vector<std::uint32_t> Unanswered() const;
  [[nodiscard]] std::vector<std::uint32_t> AnsweredTwice() const;
  // Timed effects that were reported running and never reported their end.
  [[nodiscard]] std::vector<std::uint32_t> StillRunning() const;
  [[nodiscard]] int Unexpected() const { return unexpected_; }
  [[nodiscard]] const std::vector<TrackedRequest>& Requests() const { return requests_; }
  // Lines for "status": what still waits.
  [[nodiscard]] std::vector<std::string> Waiting() const;

 private:
  TrackedRequest* Latest(std::uint32_t id, bool (*match)(const TrackedRequest&));

  std::vector<TrackedRequest> requests_;
  int unexpected_ = 0;
};

[[nodiscard]] const char* KindName(RequestKind kind);

}  // namespace sim
