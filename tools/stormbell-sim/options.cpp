#include "stormbell-sim/options.hpp"

#include <cerrno>
#include <cstdlib>

#include "stormbell-sim/commands.hpp"

namespace sim {
namespace {

bool ParseNumber(const std::string& text, long long min, long long max, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0' && value >= min && value <= max;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string* {
      if (i + 1 >= args.size()) {
        error = arg + " needs a value";
        return nullptr;
      }
      return &args[++i];
    };
    auto number = [&](long long min, long long max, const char* what, long long& out) -> bool {
      const std::string* v = value();
      if (v == nullptr) return false;
      if (!ParseNumber(*v, min, max, out)) {
        error = arg + " needs " + what + ", not '" + *v + "'";
        return false;
      }
      return true;
    };
    long long n = 0;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--port") {
      if (!number(0, 65535, "a port number from 0 to 65535 (0: any free port)", n)) return std::nullopt;
      options.port = static_cast<int>(n);
    } else if (arg == "--script") {
      const std::string* v = value();
      if (v == nullptr) return std::nullopt;
      options.script = *v;
    } else if (arg == "--keepalive") {
      if (!number(0, 86'400'000, "a number of milliseconds (0: none)", n)) return std::nullopt;
      options.keepaliveMs = n;
    } else if (arg == "--exit-after") {
      if (!number(1, 86'400'000, "a number of milliseconds", n)) return std::nullopt;
      options.exitAfterMs = n;
    } else if (arg == "--exit-when-done") {
      options.exitWhenDone = true;
    } else if (arg == "--expect-all-answered") {
      options.expectAllAnswered = true;
    } else if (arg == "--wait-ready") {
      options.waitReady = true;
    } else if (arg == "--json") {
      options.json = true;
    } else if (arg == "--no-console") {
      options.console = false;
    } else if (arg.rfind("--", 0) == 0) {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    } else {
      options.requests.push_back(arg);
    }
  }
  return options;
}

std::string Usage() {
  return "usage: stormbell-sim [OPTIONS] [COMMAND...]\n"
         "\n"
         "A stand-in for the Stormbell app: listens on 127.0.0.1 for the Morvane\n"
         "bridge, sends it requests, and prints and checks every message it sends\n"
         "back, one line each with the time in seconds since the start.\n"
         "\n"
         "Each COMMAND is one console command (quote it); they run in order once the\n"
         "bridge has connected, before the script. The game is playable a few seconds\n"
         "after the bridge connects; until then effects are refused (status 3), so\n"
         "let them wait for it:\n"
         "  stormbell-sim --wait-ready \"start soulsadd --quantity 3\" \"wait 500\" state\n"
         "\n"
         "options:\n"
         "  --port N               listen on port N (default 33944; 0: any free port)\n"
         "  --script FILE          then run the commands of FILE, one per line; blank\n"
         "                         lines and lines starting with # are skipped\n"
         "  --keepalive MS         send a type-240 message every MS ms while connected\n"
         "                         (default 10000; 0: never; the bridge drops a link\n"
         "                         that stays silent for 30 s)\n"
         "  --exit-when-done       exit once every command has run and every request\n"
         "                         has its answer (timed effects: their end)\n"
         "  --exit-after MS        exit MS ms after the start, whatever happens\n"
         "  --expect-all-answered  exit with status 1 when an effect request got no\n"
         "                         answer, or more than one, or a timed effect\n"
         "                         reported running never reported its end\n"
         "  --wait-ready           hold the commands (given here, in the script and\n"
         "                         typed) until the bridge reports the game Ready, as\n"
         "                         a first wait-ready command does\n"
         "  --json                 print a summary as one JSON object, the last line\n"
         "  --no-console           do not read commands from standard input\n"
         "  --help                 this text\n"
         "\n"
         "Standard input takes the same commands as COMMAND, one per line; its end\n"
         "works like quit, unless --exit-when-done or --exit-after is given.\n"
         "\n" +
         CommandHelp() +
         "\n"
         "exit status: 0 fine; 1 a check failed (a malformed message from the bridge,\n"
         "or --expect-all-answered); 2 a bad command line or script; 3 the port\n"
         "could not be opened.\n";
}

}  // namespace sim
