#pragma once
// A recorded session played live, for watching: stormbell-sim sends the
// recorded messages from the app at their times (or N times faster), the
// stand-in game (linux build, or the windows build under Wine) goes through
// the recorded loads, deaths and revives and F9, and the session is told as it
// happens. At the end, each request's answers are compared with the recorded
// ones. Linux hosts only (the programs run as child processes).
#include <string>

namespace replay {

struct LiveOptions {
  std::string file;
  bool windows = false;
  double speed = 1.0;
  std::string bin;         // stormbell-sim and the linux testbed
  std::string windowsBin;  // morvane-testbed.exe and morvane_sb_tcp.dll
  std::string wine = "/usr/lib/wine/wine64";
};

// 0 when every request's answers are the recorded ones, 1 at a difference, 2
// when the file or the programs cannot be used.
int PlayLive(const LiveOptions& options);

}  // namespace replay
