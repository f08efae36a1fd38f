// morvane-replay: a recorded session (morvane_sb_tcp-DATE-TIME.session) run again through
// the bridge's own code, every message it sends compared with the recorded one.
//
//   morvane-replay FILE                  exit 0: the same; 1: the first difference; 2: a file it cannot use
//   morvane-replay --anonymize FILE OUT  a copy with the names and texts of the app's messages replaced
//   morvane-replay FILE --live [--windows] [--speed N]   (linux) the session played live, for watching
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "anonymize.hpp"
#include "replay_run.hpp"
#if defined(MORVANE_REPLAY_LIVE)
#include <filesystem>
#include <unistd.h>

#include "live.hpp"
#endif

namespace {

// Shared by unreadable input, unwritable output and a mistyped command line, so that status 1
// stays reserved for a real difference.
constexpr int kUnusable = 2;

// Binary mode hands over the bytes as they stand, line ends included. Nothing comes back only when
// the file does not open; an empty file gives an empty string, left to the parser to judge.
std::optional<std::string> ReadAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int Usage() {
  std::fprintf(stderr,
               "usage: morvane-replay FILE\n"
               "       morvane-replay --anonymize FILE OUT\n"
#if defined(MORVANE_REPLAY_LIVE)
               "       morvane-replay FILE --live [--windows] [--speed N] [--bin DIR] [--windows-bin DIR] [--wine PATH]\n"
#endif
  );
  return kUnusable;
}

int RunReplay(const char* path) {
  const std::optional<std::string> content = ReadAll(path);
  if (!content) {
    std::printf("%s: cannot be read\n", path);
    return kUnusable;
  }
  const auto started = std::chrono::steady_clock::now();
  const replay::ReplayReport report = replay::ReplayText(*content);
  const auto tookMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // Notes come as one string with a newline after each. For two one-letter notes (4 bytes) the
  // newlines are at 1 and 3, at goes 0, 2, 4, and the loop ends without printing an empty note. A
  // last note without a newline is printed too, as substr clips the length that npos gives.
  for (std::size_t at = 0; at < report.notes.size();) {
    const std::size_t end = report.notes.find('\n', at);
    std::printf("note: %s\n", report.notes.substr(at, end - at).c_str());
    at = end == std::string::npos ? report.notes.size() : end + 1;
  }
  switch (report.verdict) {
    case replay::Verdict::Same:
      std::printf("%s: the same: %llu messages compared over %llu cycles (%.1f s of session replayed in %lld ms)\n",
                  path, static_cast<unsigned long long>(report.compared),
                  static_cast<unsigned long long>(report.cycles), static_cast<double>(report.sessionMs) / 1000.0,
                  static_cast<long long>(tookMs));
      break;
    case replay::Verdict::Different:
      std::printf("%s: DIFFERENT at %s\n", path, report.difference.c_str());
      break;
    case replay::Verdict::Unusable:
      std::printf("%s: cannot be replayed: %s\n", path, report.difference.c_str());
      break;
  }
  // The verdict's number is the exit status, so the values of the Verdict enumerators are part of
  // the command line's contract.
  return static_cast<int>(report.verdict);
}

int RunAnonymize(const char* path, const char* outPath) {
  const std::optional<std::string> content = ReadAll(path);
  if (!content) {
    std::printf("%s: cannot be read\n", path);
    return kUnusable;
  }
  replay::ReadError error;
  const std::optional<std::string> copy = replay::Anonymize(*content, error);
  if (!copy) {
    std::printf("%s: cannot be read: line %d: %s\n", path, error.line, error.what.c_str());
    return kUnusable;
  }
  // Opened only once the whole copy is in memory, so an input that does not parse leaves an
  // existing OUT as it was.
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out << *copy;
  // The flush pushes buffered bytes out before the check; it also fails when the file never
  // opened, so one test covers both.
  if (!out.flush()) {
    std::printf("%s: cannot be written\n", outPath);
    return kUnusable;
  }
  std::printf("%s: written, every name and text of the app's messages replaced by a pseudonym\n", outPath);
  return 0;
}

}  // namespace

#if defined(MORVANE_REPLAY_LIVE)
int RunLive(int argc, char** argv) {
  replay::LiveOptions options;
  options.file = argv[1];
  char self[4096] = {};
  // readlink adds no terminating zero, so the path is built from the returned length. When it
  // fails, the current directory is used.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  options.bin = n > 0 ? std::filesystem::path(std::string(self, static_cast<std::size_t>(n))).parent_path().string() : ".";
  // Worked out before the options are read: --bin alone does not move the windows folder with it.
  options.windowsBin = options.bin + "/../../windows/bin";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--live") continue;
    if (arg == "--windows") {
      options.windows = true;
    } else if (arg == "--speed" && hasValue) {
      options.speed = std::strtod(argv[++i], nullptr);
      // strtod gives 0 for text that is no number, so this refuses that as well as zero and
      // negative speeds, by which PlayLive divides.
      if (options.speed <= 0) return Usage();
    } else if (arg == "--bin" && hasValue) {
      options.bin = argv[++i];
    } else if (arg == "--windows-bin" && hasValue) {
      options.windowsBin = argv[++i];
    } else if (arg == "--wine" && hasValue) {
      options.wine = argv[++i];
    } else {
      return Usage();
    }
  }
  return replay::PlayLive(options);
}
#endif

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
#if defined(MORVANE_REPLAY_LIVE)
  if (argc > 2 && std::string(argv[2]) == "--live") return RunLive(argc, argv);
#endif
  if (first == "--anonymize") return argc == 4 ? RunAnonymize(argv[2], argv[3]) : Usage();
  // A leading dash is read as an unknown option, so a file named that way needs a path such as
  // ./-name.
  if (argc != 2 || first.empty() || first[0] == '-') return Usage();
  return RunReplay(argv[1]);
}
