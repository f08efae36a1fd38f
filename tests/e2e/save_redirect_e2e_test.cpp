// The game's saves land under the redirected folder, on both builds.
#include <gtest/gtest.h>

#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::TestbedRun;

class SaveRedirectE2E : public ::testing::TestWithParam<Build> {};

TEST_P(SaveRedirectE2E, SavesGoToTheRedirectedFolder) {
  TestbedRun run(GetParam());
  ASSERT_TRUE(run.Start());
  ASSERT_TRUE(run.WaitForLog("bridge ready", 30s));

  std::string first = run.Command("save");
  ASSERT_EQ(first.rfind("ok ", 0), 0u) << first;
  EXPECT_NE(first.find("\\save\\Morvane\\1234\\slot0.dat"), std::string::npos) << first;
  std::string again = run.Command("save");
  EXPECT_EQ(again, first) << "the game asks for the same path every time";

  std::string saves = run.Command("saves");
  std::string redirected = first.substr(3);
  redirected.replace(redirected.find("\\Morvane\\"), 9, "\\MorvaneStormbell\\");
  EXPECT_EQ(saves, "ok " + redirected) << "one file, in the redirected tree only";
  EXPECT_FALSE(std::filesystem::exists(run.dir().path() / "save" / "Morvane"));
  EXPECT_NE(testing_support::ReadFile(run.dir().path() / "save" / "MorvaneStormbell" / "1234" / "slot0.dat")
                .find("#2"),
            std::string::npos)
      << "the second save replaced the first";

  EXPECT_EQ(run.Quit(), 0);
  std::string log = run.Log();
  EXPECT_EQ(CountOf(log, "hooks: save folder redirected to 'MorvaneStormbell'"), 1u) << log;
  EXPECT_EQ(CountOf(log, "hooks: "), 1u) << log;
}

INSTANTIATE_TEST_SUITE_P(, SaveRedirectE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
