// What the docs tell a mod maker to type works as written: the stand-in app's
// examples from docs/testbed.md (the effects on its command line, and the
// script the docs write and run) against the stand-in game, and a second app
// on a port already taken says why in the system's own words.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/service_port.hpp"
#include "support/stormbell_sim_run.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::StormbellSimRun;
using testing_support::TestbedRun;

// The words of a shell line the way the docs write them: blanks split, "double
// quotes" keep blanks in one word.
std::vector<std::string> ShellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word.push_back(c);
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

// The first line of docs/testbed.md that begins with prefix and holds part.
std::optional<std::string> DocumentedLine(const std::string& prefix, const std::string& part) {
  std::istringstream doc(testing_support::ReadFile(std::string(MORVANE_SOURCE_DIR) + "/docs/testbed.md"));
  for (std::string line; std::getline(doc, line);) {
    if (line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos) return line;
  }
  return std::nullopt;
}

// The arguments of the docs' example that sends an effect from the command line.
std::optional<std::vector<std::string>> DocumentedExample() {
  const auto line = DocumentedLine("build/linux/bin/stormbell-sim ", "\"start ");
  if (!line) return std::nullopt;
  std::vector<std::string> words = ShellWords(*line);
  words.erase(words.begin());
  return words;
}

class DocsExamplesE2E : public ::testing::TestWithParam<Build> {};

TEST_P(DocsExamplesE2E, TheAppsCommandLineExampleGivesStatus0) {
  const auto example = DocumentedExample();
  ASSERT_TRUE(example) << "docs/testbed.md has no command-line example with a start";
  StormbellSimRun sim;
  ASSERT_TRUE(sim.Start(*example)) << sim.Stderr();
  TestbedRun game(GetParam());
  ASSERT_TRUE(game.Start()) << game.Stderr();
  EXPECT_TRUE(sim.WaitFor("answer id=1 status=0", 60s)) << sim.Transcript() << game.Log();
  EXPECT_TRUE(sim.WaitFor("update id=2 state=1", 10s)) << sim.Transcript();
  const std::string state = game.Command("state");
  EXPECT_NE(state.find("souls=1300"), std::string::npos) << state << "\n" << sim.Transcript();
  EXPECT_EQ(sim.Count("status=3"), 0u) << sim.Transcript();
  EXPECT_EQ(game.Quit(), 0);
  EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();
}

INSTANTIATE_TEST_SUITE_P(, DocsExamplesE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

// The script example: the docs' own shell line writes effects.txt (in a folder
// of the test's), and the sim runs it to its end by itself, every effect
// answered once and the timed one ended.
TEST(LinuxDocsScriptE2E, TheScriptTheDocsWriteRunsToItsEnd) {
  const auto write = DocumentedLine("printf ", ">effects.txt");
  const auto run = DocumentedLine("build/linux/bin/stormbell-sim ", "--script effects.txt");
  ASSERT_TRUE(write && run) << "docs/testbed.md has no script example that writes effects.txt and runs it";
  testing_support::TempDir dir;
  const std::string shell = "cd '" + dir.path().string() + "' && " + *write;
  ASSERT_EQ(std::system(shell.c_str()), 0) << shell;
  std::vector<std::string> args = ShellWords(*run);
  args.erase(args.begin());
  for (std::string& arg : args) {
    if (arg == "effects.txt") arg = (dir.path() / "effects.txt").string();
  }
  StormbellSimRun sim;
  ASSERT_TRUE(sim.Start(args)) << sim.Stderr();
  TestbedRun game(Build::Linux);
  ASSERT_TRUE(game.Start()) << game.Stderr();
  EXPECT_EQ(sim.WaitExit(60s), 0) << sim.Transcript() << game.Log();
  EXPECT_EQ(sim.Count("status=3"), 0u) << sim.Transcript();
  EXPECT_GE(sim.Count("status=0"), 2u) << sim.Transcript();
  EXPECT_EQ(game.Quit(), 0);
}

// The sim of either build on a port another one holds: exit status 3 and the
// platform's own words for the error, with its number, at once.
class SimPortTakenE2E : public ::testing::TestWithParam<Build> {};

TEST_P(SimPortTakenE2E, ASecondListenerSaysWhyInThePlatformsWords) {
  StormbellSimRun first;
  ASSERT_TRUE(first.Start()) << first.Stderr();
  StormbellSimRun second(GetParam());
  const auto began = std::chrono::steady_clock::now();
  EXPECT_FALSE(second.Start({"--port", std::to_string(first.Port())}, 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - began, 15s) << "the start gives up when the sim has ended";
  EXPECT_EQ(second.WaitExit(20s), 3);
  const std::string error = second.Stderr();
  EXPECT_NE(error.find("cannot listen on 127.0.0.1:" + std::to_string(first.Port()) + ": "), std::string::npos)
      << error;
  // Wine's words for a port that another program holds are those of an access
  // refused (error 10013), Windows' those of an address in use (10048).
  EXPECT_NE(error.find(GetParam() == Build::Linux ? "Address already in use (errno " : " (error 100"), std::string::npos)
      << error;
  EXPECT_EQ(error.find("socket error"), std::string::npos) << error;
  EXPECT_NE(error.find("--port N"), std::string::npos) << error;
  EXPECT_EQ(first.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, SimPortTakenE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
