// The save-path rule on the windows build under Wine, with the system's own
// resolver as the judge: morvane-save-paths-check runs the shapes of
// tests/support/save_path_shapes.hpp and 10,000 generated paths through the
// rule and the hooks, and checks the ordinary save folder byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;

TEST(WindowsSavePaths, TheRuleAgreesWithTheSystemAndTheOrdinaryFolderStaysAsItWas) {
  if (testing_support::BinDir(Build::Windows).empty()) GTEST_SKIP() << "no windows build configured";
  const char* wine = std::getenv("MORVANE_WINE");
  std::vector<std::string> argv = {wine != nullptr ? wine : "/usr/lib/wine/wine64",
                                   testing_support::BinDir(Build::Windows) + "/morvane-save-paths-check.exe",
                                   "--paths", "10000"};
  testing_support::TempDir dir;
  testing_support::ChildProcess check;
  ASSERT_TRUE(check.Start(argv, {}, {"WINEDEBUG=-all"}, (dir.path() / "stderr.txt").string()));
  std::string output;
  while (auto line = check.ReadLine(60s)) {
    output += *line + "\n";
    if (*line == "all checks passed" || *line == "some checks failed") break;
  }
  EXPECT_EQ(check.Wait(60s), 0) << output;
  EXPECT_EQ(testing_support::CountOf(output, "FAIL"), 0u) << output;
  EXPECT_NE(output.find("generated 10000 paths"), std::string::npos) << output;
  EXPECT_NE(output.find(": 0 disagreements with the system"), std::string::npos) << output;
  EXPECT_NE(output.find("ok the ordinary save folder is byte for byte as it was"), std::string::npos) << output;
  EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
}

}  // namespace
