#pragma once
// A busy session made without a game or an app: the bridge's own stages
// (classification, publication, timed effects, dispatch, the link's parsing
// and answers) run cycle by cycle on a made-up game and a stream of viewers'
// requests, recorded by the bridge's recorder as the worker records a live
// one. For the benchmark (an hour of a busy session) and the replay's tests.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.hpp"

namespace replay {

struct BusySession {
  std::uint64_t cycles = 36000;    // 100 ms each: an hour
  std::uint32_t requests = 1000;   // spread over the session
  std::uint32_t seed = 1;
  bool close = true;               // the closing line (a session that ended in order)
  // The viewers' names (bytes as the app sends them, between quotes); empty: six of our own.
  std::vector<std::string> viewers;
};

// Records the session to path (replacing what is there); false when the file cannot be written.
bool RecordBusySession(const platform::PathString& path, const BusySession& session);

}  // namespace replay
