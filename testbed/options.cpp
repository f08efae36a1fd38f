#include "testbed/options.hpp"

#include "testbed/console.hpp"

namespace testbed {

std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](const char* name) -> std::optional<std::string> {
      if (i + 1 >= argc) {
        error = std::string(name) + " needs a value";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--game-dir") {
      auto v = value("--game-dir");
      if (!v) return std::nullopt;
      options.gameDir = *v;
    } else if (arg == "--seconds") {
      auto v = value("--seconds");
      if (!v) return std::nullopt;
      if (!ParseInt(*v, options.seconds) || options.seconds < 0) {
        error = "--seconds needs a whole number of seconds, 0 or more";
        return std::nullopt;
      }
    } else if (arg == "--boot-ms") {
      auto v = value("--boot-ms");
      if (!v) return std::nullopt;
      if (!ParseInt(*v, options.bootMs) || options.bootMs < 0 || options.bootMs > 600000) {
        error = "--boot-ms needs a whole number of milliseconds, 0 to 600000";
        return std::nullopt;
      }
    } else if (arg == "--game-build") {
      auto v = value("--game-build");
      if (!v) return std::nullopt;
      if (!ParseInt(*v, options.gameBuild) || options.gameBuild < 1 || options.gameBuild > 3) {
        error = "--game-build needs 1, 2 or 3";
        return std::nullopt;
      }
    } else if (arg == "--write-image") {
      auto v = value("--write-image");
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "--write-image needs a file name";
        return std::nullopt;
      }
      options.writeImage = *v;
    } else {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
  }
  return options;
}

std::string Usage(const char* program, bool gameDirOption) {
  return std::string("usage: ") + program + (gameDirOption ? " [--game-dir DIR]" : "") +
         " [--seconds N] [--boot-ms N] [--game-build N] [--write-image FILE] [--help]\n"
         "\n"
         "The stand-in Morvane game: hosts the Stormbell bridge and takes console\n"
         "commands on standard input, one per line, answering each with one line\n"
         "that begins \"ok\" or \"error: \". Type help for the commands.\n"
         "\n" +
         (gameDirOption ? "  --game-dir DIR  folder of the game: the bridge's log, its undo journal and\n"
                          "                  Stormbell.ini live here (default: the current folder)\n"
                        : "The game's folder, where the bridge's log, its undo journal and\n"
                          "Stormbell.ini live, is the folder of this executable and of\n"
                          "morvane_sb_tcp.dll.\n\n") +
         "  --seconds N     quit by itself after N seconds\n"
         "  --boot-ms N     unpack the game's code N milliseconds after the start\n"
         "                  (default 500); until then the bridge cannot find it\n"
         "  --game-build N  the game as an update left it: 1 the original (default),\n"
         "                  2 its code moved (every signature found elsewhere),\n"
         "                  3 changed (CreateNpc and the game-state signature gone,\n"
         "                  the data manager's signature found twice)\n"
         "  --write-image FILE  write the game's executable image (as that build has\n"
         "                  it) to FILE, for morvane-gamecheck, and quit\n"
         "  --help          show this text\n";
}

}  // namespace testbed
