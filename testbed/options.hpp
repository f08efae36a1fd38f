#pragma once
// The testbed's command line: --game-dir DIR, --seconds N, --boot-ms N,
// --game-build N, --write-image FILE, --help.
#include <optional>
#include <string>

namespace testbed {

struct Options {
  std::string gameDir;   // empty when not given
  long long seconds = 0; // 0: run until quit
  long long bootMs = 500; // the game's code is unpacked this long after the start
  long long gameBuild = 1; // which build of the game (game/game_code.hpp)
  std::string writeImage;  // not empty: write the game's image there and quit
  bool help = false;
};

// Parses argv; on a bad command line returns nothing and sets error.
[[nodiscard]] std::optional<Options> ParseOptions(int argc, char** argv, std::string& error);
// gameDirOption: the build takes --game-dir (the windows game's folder is always
// its executable's own, where it loads the bridge from).
[[nodiscard]] std::string Usage(const char* program, bool gameDirOption);

}  // namespace testbed
