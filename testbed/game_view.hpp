#pragma once
// What the testbed's window shows of the game, so that a look (or a
// screenshot) tells whether an effect landed: bars for HP, stamina and FP, then
// lines for souls, speed, sizes, the active flags and the nearby characters.
// Built from the world's "state" line and its character list, as the console
// prints them.
#include <cstdint>
#include <string>
#include <vector>

namespace testbed {

struct ViewBar {
  std::string label;  // e.g. "HP 300/500"
  double fill = 0;    // 0 to 1
  std::uint32_t colour = 0;  // 0x00BBGGRR
};

struct GameView {
  std::vector<ViewBar> bars;
  std::vector<std::string> lines;
};

[[nodiscard]] GameView DescribeGame(const std::string& state, const std::string& characters);

}  // namespace testbed
