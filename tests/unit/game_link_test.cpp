// The game link's start: the main module and the three anchors, on mapped PE
// images built like the stand-in game's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "game/game_link.hpp"
#include "game/signature_scan.hpp"
#include "platform/standin.hpp"
#include "support/log_capture.hpp"
#include "testbed/game/game_code.hpp"
#include "testbed/posix/mapped_image.hpp"

namespace {

using game::Address;

// Upper-case digits with no prefix and no padding, so a null pointer gives "0". The tests compare
// whole log lines built from this text, so its format has to match the link's log.
std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p)));
  return text;
}

Address At(const testbed::MappedImage& image, const char* label) {
  return reinterpret_cast<Address>(image.At(label));
}

// Spoils (or restores) the start of one of the game's functions, so that its
// signature is not found.
void Toggle(testbed::MappedImage& image, const char* function) {
  // Toggling the same eight bytes a second time restores them, so a test must keep track of how
  // often it has called this for a function.
  image.PatchCode([&] { testbed::TogglePacking(image.At(function), image.At(function) + 8); });
}

class GameLinkTest : public ::testing::Test {
 protected:
  // The mapped images are locals of the test bodies and are already destroyed here, so the module
  // pointer must not carry over into the next test.
  void TearDown() override { platform::standin::SetMainModule(nullptr); }

  testing_support::LogCapture log;
};

TEST_F(GameLinkTest, FindMainModuleChecksTheHeaders) {
  struct Case {
    const char* what;
    void (*spoil)(std::vector<std::uint8_t>& bytes);
    bool found;
  };
  // Offsets are into the PE headers. 0x3C to 0x3F hold the little-endian offset of the PE header,
  // here 0x80, so 0x40 in the top byte makes it 0x40000080, far past the end, and 0xF0 sets the
  // sign bit. 0x80 + 2 is the first of the two zero bytes after "PE".
  const Case cases[] = {
      {"a good image", [](std::vector<std::uint8_t>&) {}, true},
      {"no MZ", [](std::vector<std::uint8_t>& b) { b[1] = 'X'; }, false},
      {"no PE signature", [](std::vector<std::uint8_t>& b) { b[0x80 + 2] = 1; }, false},
      {"PE header offset outside the image", [](std::vector<std::uint8_t>& b) { b[0x3F] = 0x40; }, false},
      {"PE header offset negative", [](std::vector<std::uint8_t>& b) { b[0x3F] = 0xF0; }, false},
  };
  for (const Case& c : cases) {
    // Built afresh for each case, so one case's damage does not reach the next.
    testbed::PeImage image = testbed::BuildGameImage();
    c.spoil(image.bytes);
    testbed::MappedImage mapped(image);
    ASSERT_TRUE(mapped.ok());
    platform::standin::SetMainModule(mapped.base());
    game::ModuleRange range;
    ASSERT_EQ(game::FindMainModule(range), c.found) << c.what;
    if (c.found) {
      EXPECT_EQ(range.base, reinterpret_cast<Address>(mapped.base()));
      EXPECT_EQ(range.size, image.bytes.size());
    }
  }
  // With no module set the search must fail as well, not just on bad headers.
  platform::standin::SetMainModule(nullptr);
  game::ModuleRange none;
  EXPECT_FALSE(game::FindMainModule(none));
}

TEST_F(GameLinkTest, FindsTheThreeAnchorsOnceAndStaysReady) {
  testbed::MappedImage image(testbed::BuildGameImage());
  platform::standin::SetMainModule(image.base());
  game::GameLink link;
  EXPECT_FALSE(link.IsReady());
  ASSERT_TRUE(link.Init());
  EXPECT_TRUE(link.IsReady());
  game::Anchors anchors = link.Current();
  // Each anchor is compared with the address of a labelled place inside the mapped image, not with
  // a value stored there.
  EXPECT_EQ(anchors.gameDataManager, At(image, testbed::kGameDataManagerPointer));
  EXPECT_EQ(anchors.worldChrManager, At(image, testbed::kWorldChrManagerPointer));
  EXPECT_EQ(anchors.gameState, At(image, testbed::kGameStatePointer));
  const std::string line = "[INFO] game::init: basea=" + Hex(image.At(testbed::kGameDataManagerPointer)) +
                           " baseb=" + Hex(image.At(testbed::kWorldChrManagerPointer)) +
                           " gamestate=" + Hex(image.At(testbed::kGameStatePointer)) + "\n";
  EXPECT_EQ(log.Count(line), 1u) << log.Text();

  // Ready is final: no scan, no line, even when the code is gone.
  Toggle(image, "player_game_data");
  EXPECT_TRUE(link.Init());
  // Counts by prefix, so a second line with other values would be noticed too.
  EXPECT_EQ(log.Count("game::init:"), 1u);
}

TEST_F(GameLinkTest, ReadyWithoutGameStateWhichLogsAsZero) {
  testbed::MappedImage image(testbed::BuildGameImage());
  // Spoiled before Init, so the scan never sees this signature; the link must become ready with
  // the other two anchors alone.
  Toggle(image, "notify_game_state");
  platform::standin::SetMainModule(image.base());
  game::GameLink link;
  ASSERT_TRUE(link.Init());
  EXPECT_EQ(link.Current().gameState, 0u);
  EXPECT_EQ(log.Count(" gamestate=0\n"), 1u) << log.Text();
}

TEST_F(GameLinkTest, WithoutBaseBEveryCallFailsAndLogsAndAnAnchorFoundEarlierIsKept) {
  testbed::MappedImage image(testbed::BuildGameImage());
  Toggle(image, "world_value");
  platform::standin::SetMainModule(image.base());
  game::GameLink link;
  // A failed Init is not final: each call scans and logs again, which the count of 3 below relies
  // on.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(link.Init());
  EXPECT_FALSE(link.IsReady());
  const std::string missing = "[INFO] game::init: basea=" + Hex(image.At(testbed::kGameDataManagerPointer)) +
                              " baseb=0 gamestate=" + Hex(image.At(testbed::kGameStatePointer)) + "\n";
  EXPECT_EQ(log.Count(missing), 3u) << log.Text();

  // Now baseb is there and basea is not: basea keeps what the first calls found.
  Toggle(image, "player_game_data");
  // The second toggle undoes the first one, so baseb can now be found while basea's signature is
  // spoiled. Had the failed calls dropped their basea, this Init would fail.
  Toggle(image, "world_value");
  ASSERT_TRUE(link.Init());
  EXPECT_EQ(link.Current().gameDataManager, At(image, testbed::kGameDataManagerPointer));
  EXPECT_EQ(link.Current().worldChrManager, At(image, testbed::kWorldChrManagerPointer));
}

TEST_F(GameLinkTest, NoMainModuleIsAnError) {
  platform::standin::SetMainModule(nullptr);
  game::GameLink link;
  EXPECT_FALSE(link.Init());
  EXPECT_FALSE(link.Init());
  EXPECT_EQ(log.Count("[ERROR] game::init: failed to resolve main module\n"), 2u) << log.Text();
  // Without a module Init stops before the anchor line is logged.
  EXPECT_EQ(log.Count("basea="), 0u);
}

TEST_F(GameLinkTest, PackedCodeIsNotFoundUntilUnpacked) {
  testbed::PeImage built = testbed::BuildGameImage();
  // Packs the code in the built bytes before mapping, using RVAs as indexes into them. The headers
  // stay intact, so the module resolves and the log shows three zero anchors, not the module
  // error.
  testbed::TogglePacking(built.bytes.data() + built.Rva(testbed::kGameCodeBegin),
                         built.bytes.data() + built.Rva(testbed::kGameCodeEnd));
  testbed::MappedImage image(built);
  platform::standin::SetMainModule(image.base());
  game::GameLink link;
  EXPECT_FALSE(link.Init());
  EXPECT_EQ(log.Count("game::init: basea=0 baseb=0 gamestate=0\n"), 1u);
  // The same toggle over the same range, now on the mapped bytes, unpacks the code; the link that
  // failed before must then succeed.
  image.PatchCode([&] { testbed::TogglePacking(image.At(testbed::kGameCodeBegin), image.At(testbed::kGameCodeEnd)); });
  EXPECT_TRUE(link.Init());
}

}  // namespace
