/*
 * Lists the session recordings in a folder and runs the linux replay program on one of them,
 * gathering its output first and its exit code after.
 */
#include "support/replay_run.hpp"

#include <algorithm>
#include <chrono>

#include "support/child_process.hpp"
#include "support/testbed_run.hpp"

namespace testing_support {

std::vector<std::filesystem::path> SessionFiles(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("morvane_sb_tcp-") && name.ends_with(".session")) found.push_back(entry.path());
  }
  // Directory iteration has no set order, so the sort is needed for a stable result.
  std::sort(found.begin(), found.end());
  return found;
}

std::pair<int, std::string> RunReplay(const std::filesystem::path& file) {
  using namespace std::chrono_literals;
  ChildProcess replay;
  if (!replay.Start({BinDir(Build::Linux) + "/morvane-replay", file.string()})) return {-1, ""};
  // The 30 seconds below start afresh for each line, not once for the whole replay.
  std::string output;
  while (auto line = replay.ReadLine(30s)) output += *line + "\n";
  return {replay.Wait(30s).value_or(-1), output};
}

}  // namespace testing_support
