// The session of scripts/demo, on every build this test program knows: it
// must go as expected and end in time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "support/child_process.hpp"
#include "support/service_port.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;

// About 20 s of real time: labelled slow.
class SlowDemoE2E : public ::testing::TestWithParam<Build> {};

TEST_P(SlowDemoE2E, TheSessionGoesAsExpectedWithinAMinute) {
  testing_support::TempDir dir;
  std::vector<std::string> argv{testing_support::BinDir(Build::Linux) + "/morvane-demo", "--game-dir", dir.str(),
                                "--port", std::to_string(testing_support::TestServicePort())};
  if (GetParam() == Build::Windows) {
    const char* wine = std::getenv("MORVANE_WINE");
    argv.insert(argv.end(), {"--windows", "--windows-bin", testing_support::BinDir(Build::Windows), "--wine",
                             wine != nullptr ? wine : "/usr/lib/wine/wine64"});
  }
  testing_support::ChildProcess demo;
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(demo.Start(argv, dir.str()));
  std::string output;
  while (auto line = demo.ReadLine(60s)) output += *line + "\n";
  EXPECT_EQ(demo.Wait(10s), 0) << output;
  EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
  EXPECT_EQ(output.find("UNEXPECTED"), std::string::npos) << output;
  EXPECT_NE(output.find("unanswered=0 answered-twice=0 unexpected=0 framing-errors=0"), std::string::npos) << output;
  EXPECT_NE(output.find("demo finished as expected"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(, SlowDemoE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
