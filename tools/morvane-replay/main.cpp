// morvane-replay: a recorded session (morvane_sb_tcp.session) run again through
// the bridge's own code, every message it sends compared with the recorded one.
//
//   morvane-replay FILE                  exit 0: the same; 1: the first difference; 2: a file it cannot use
//   morvane-replay --anonymize FILE OUT  a copy with the viewers' names replaced
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "anonymize.hpp"
#include "replay_run.hpp"

namespace {

constexpr int kUnusable = 2;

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
               "       morvane-replay --anonymize FILE OUT\n");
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
  if (!report.notes.empty()) std::printf("note: %s", report.notes.c_str());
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
  std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
  out << *copy;
  if (!out.flush()) {
    std::printf("%s: cannot be written\n", outPath);
    return kUnusable;
  }
  std::printf("%s: written, every viewer's name replaced\n", outPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--anonymize") return argc == 4 ? RunAnonymize(argv[2], argv[3]) : Usage();
  if (argc != 2 || first.empty() || first[0] == '-') return Usage();
  return RunReplay(argv[1]);
}
