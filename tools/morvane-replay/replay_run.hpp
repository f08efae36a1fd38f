#pragma once
// A recorded session run again through the bridge's own code: the link's
// parsing and request book, the effect engine (dispatch, conflicts, timed
// effects, pending restores), the game state's classification and
// publication, and the outbound messages. The game answers from the
// recording (its readiness and the player's life as they changed, the result
// of each apply and undo), the clocks read the recorded cycle times, and every
// message the bridge sends is compared with the recorded one.
#include <cstdint>
#include <string>

#include "session_file.hpp"

namespace replay {

enum class Verdict { Same = 0, Different = 1, Unusable = 2 };

struct ReplayReport {
  Verdict verdict = Verdict::Same;
  // The first difference, or why the file cannot be replayed; empty when the same.
  std::string difference;
  // Notes that do not change the verdict (a file cut short, a session that
  // did not close).
  std::string notes;
  std::uint64_t cycles = 0;
  std::uint64_t compared = 0;
  std::int64_t sessionMs = 0;
};

[[nodiscard]] ReplayReport Replay(const SessionFile& file);

// The file's content read and replayed.
[[nodiscard]] ReplayReport ReplayText(std::string_view content);

}  // namespace replay
