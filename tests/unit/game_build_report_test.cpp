// The bridge's verdict on the game build it runs in: logged when the game
// link becomes ready and again when what it found changes, on the debug
// overlay as a count; a refusal names the signature the effect lacks.
#include <gtest/gtest.h>

#include <cstdio>

#include "core/game_build_report.hpp"
#include "game/game_link.hpp"
#include "overlay/overlay_model.hpp"
#include "platform/standin.hpp"
#include "support/log_capture.hpp"
#include "testbed/game/game_code.hpp"
#include "testbed/posix/mapped_image.hpp"

namespace {

class GameBuildReportTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::standin::SetMainModule(nullptr); }

  std::vector<overlay::OverlayLine> DebugLines() { return overlay.BuildLines(true, 0); }

  testing_support::LogCapture log;
  overlay::OverlayModel overlay;
  core::GameBuildReport report;
};

TEST_F(GameBuildReportTest, TheChangedBuildIsReportedOnceAtTheStartAndAgainWhenCreateNpcTurnsUp) {
  testbed::MappedImage image(testbed::BuildGameImage(testbed::GameBuild::Changed));
  platform::standin::SetMainModule(image.base());
  game::GameLink link;
  report.Update(link, overlay);
  EXPECT_EQ(log.Count("game build:"), 0u) << "nothing before the link is ready";
  ASSERT_TRUE(link.Init());
  for (int cycle = 0; cycle < 3; ++cycle) report.Update(link, overlay);
  char size[128];
  std::snprintf(size, sizeof size, "[INFO] game build: image size %zX, time stamp 00000000; signatures found: ",
                image.size());
  EXPECT_EQ(log.Count(std::string(size) + "basea baseb\n"), 1u) << log.Text();
  EXPECT_EQ(log.Count("[INFO] game build: 2 effects unavailable in this game build: credits (no gamestate "
                      "signature), spawn_random (no CreateNpc signature)\n"),
            1u)
      << log.Text();
  ASSERT_GE(DebugLines().size(), 2u);
  EXPECT_EQ(DebugLines()[1].text, "2 effects unavailable in this game build");
  EXPECT_EQ(overlay.LayoutLineCount(0, true), 2);
  EXPECT_EQ(overlay.LayoutLineCount(0, false), 1);
  EXPECT_EQ(overlay.BuildLines(false, 0).size(), 1u) << "normal mode shows no note";

  // The game puts CreateNpc's first byte back (a patch loaded late): the
  // spawner's next search finds it, and the verdict is logged once more.
  EXPECT_EQ(link.FindCreateNpc(), 0u);
  image.PatchCode([&] { *image.At(testbed::kCreateNpc) = 0x48; });
  EXPECT_EQ(link.FindCreateNpc(), reinterpret_cast<game::Address>(image.At(testbed::kCreateNpc)));
  for (int cycle = 0; cycle < 3; ++cycle) report.Update(link, overlay);
  EXPECT_EQ(log.Count(std::string(size) + "basea baseb CreateNpc\n"), 1u) << log.Text();
  EXPECT_EQ(log.Count("[INFO] game build: 1 effects unavailable in this game build: credits (no gamestate "
                      "signature)\n"),
            1u)
      << log.Text();
  EXPECT_EQ(DebugLines()[1].text, "1 effects unavailable in this game build");
}

TEST_F(GameBuildReportTest, AGameBuildWithEverySignatureSaysSoAndLeavesTheOverlayAlone) {
  testbed::MappedImage image(testbed::BuildGameImage(testbed::GameBuild::Moved));
  platform::standin::SetMainModule(image.base());
  game::GameLink link;
  ASSERT_TRUE(link.Init());
  report.Update(link, overlay);
  report.Update(link, overlay);
  EXPECT_EQ(log.Count("signatures found: basea baseb gamestate CreateNpc\n"), 1u) << log.Text();
  EXPECT_EQ(log.Count("[INFO] game build: every effect can work in this game build\n"), 1u) << log.Text();
  EXPECT_EQ(DebugLines().size(), 1u);
  EXPECT_EQ(link.FindCreateNpc(), reinterpret_cast<game::Address>(image.At(testbed::kCreateNpc)));
}

}  // namespace
