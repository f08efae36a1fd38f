// The log over the real link, on both builds: what a viewer or the app sends
// cannot write a line that passes for one of the bridge's own.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

#include "support/stormbell_sim_run.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::StormbellSimRun;
using testing_support::TestbedRun;

class LogE2E : public ::testing::TestWithParam<Build> {};

TEST_P(LogE2E, ALineFeedInACodeOrAViewersNameForgesNoLine) {
  StormbellSimRun sim;
  ASSERT_TRUE(sim.Start()) << sim.Stderr();
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << run.Log();

  // The backslash and the n are two characters here, so each command below stays on one line.
  const std::string forged = "\\n[2026-01-01 00:00:00] [ERROR] forged";
  sim.Send(R"(bytes {"id":21,"type":1,"code":"nosuchcode)" + forged + R"("}\0)");
  sim.Send(R"(bytes {"id":22,"type":1,"code":"hp1","viewer":"Eve)" + forged + R"("}\0)");
  // An answer to each id shows that the bridge has handled both requests before the game is told
  // to quit.
  EXPECT_TRUE(sim.WaitForMessage("{\"id\":21,", 10s)) << sim.Transcript();
  EXPECT_TRUE(sim.WaitForMessage("{\"id\":22,", 10s)) << sim.Transcript();

  EXPECT_EQ(run.Quit(), 0);
  const std::string log = run.Log();
  std::istringstream lines(log);
  std::size_t escaped = 0;
  for (std::string line; std::getline(lines, line);) {
    // With position 0, rfind matches only at the start of a line, so the same text further along a
    // line is allowed.
    EXPECT_NE(line.rfind("[2026-01-01 00:00:00] [ERROR]", 0), 0u) << log;
    if (line.find("\\n[2026-01-01 00:00:00] [ERROR] forged") != std::string::npos) ++escaped;
  }
  // Without this count the test would also pass if the text never reached the log. It counts
  // lines, not requests, so one escaped line from either request is enough.
  EXPECT_GE(escaped, 1u) << "the text is logged, escaped: " << log;
}

INSTANTIATE_TEST_SUITE_P(, LogE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
