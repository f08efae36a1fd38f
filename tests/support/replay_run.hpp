#pragma once
// The session recordings a run of the game leaves, and morvane-replay (the
// linux build) run on one of them.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// The recordings in a folder (morvane_sb_tcp-*.session), by name: oldest first.
[[nodiscard]] std::vector<std::filesystem::path> SessionFiles(const std::filesystem::path& folder);

// morvane-replay on a file: its exit code (-1 when it could not run or did not
// end) and its output.
[[nodiscard]] std::pair<int, std::string> RunReplay(const std::filesystem::path& file);

}  // namespace testing_support
