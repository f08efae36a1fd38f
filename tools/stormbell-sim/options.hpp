#pragma once
// stormbell-sim's command line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

struct Options {
  int port = 33944;
  std::string script;                 // --script FILE
  std::vector<std::string> requests;  // commands given on the command line
  std::int64_t keepaliveMs = 10000;   // 0: none
  bool exitWhenDone = false;
  std::int64_t exitAfterMs = 0;       // 0: never
  bool expectAllAnswered = false;
  bool waitReady = false;             // --wait-ready
  bool json = false;
  bool console = true;
  bool help = false;
};

// Nothing, with error set, for a bad command line.
[[nodiscard]] std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);
[[nodiscard]] std::string Usage();

}  // namespace sim
