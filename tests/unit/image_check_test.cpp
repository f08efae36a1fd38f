// The game-build check over the stand-in game's three builds, and which
// effects each signature decides.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/game_build_report.hpp"
#include "effects/effect_availability.hpp"
#include "effects/effect_catalog.hpp"
#include "game/image_check.hpp"
#include "game/pe_file_image.hpp"
#include "testbed/game/game_code.hpp"

namespace {

using testbed::GameBuild;

struct Checked {
  testbed::PeImage built;
  game::PeFileImage image;
  game::ImageCheck check;
};

Checked Check(GameBuild build) {
  Checked c;
  c.built = testbed::BuildGameImage(build);
  std::string reason;
  EXPECT_TRUE(game::MapPeFile(c.built.bytes, c.image, reason)) << reason;
  c.check = game::CheckGameImage(c.image);
  return c;
}

const game::SignatureFinding& Finding(const game::ImageCheck& check, const char* name) {
  for (const game::SignatureFinding& f : check.findings) {
    if (std::string(f.signature->name) == name) return f;
  }
  throw std::out_of_range(name);
}

TEST(ImageCheck, TheOriginalAndTheMovedBuildsAreSoundWithEveryAnchorOnItsPointer) {
  for (GameBuild build : {GameBuild::Original, GameBuild::Moved}) {
    SCOPED_TRACE(static_cast<int>(build));
    const Checked c = Check(build);
    EXPECT_TRUE(c.check.sound());
    EXPECT_EQ(c.check.found, game::kNeedsEverything);
    struct Expected {
      const char* name;
      const char* function;
      std::size_t offset;  // of the match in the function
      const char* pointer;
    };
    const Expected expected[] = {
        {"basea", "player_game_data", 0, testbed::kGameDataManagerPointer},
        {"baseb", "world_value", 2, testbed::kWorldChrManagerPointer},
        {"gamestate", "notify_game_state", 4, testbed::kGameStatePointer},
        {"CreateNpc", testbed::kCreateNpc, 0, nullptr},
    };
    for (const Expected& e : expected) {
      const game::SignatureFinding& f = Finding(c.check, e.name);
      EXPECT_EQ(f.matches, 1u) << e.name;
      EXPECT_EQ(f.rva, c.built.Rva(e.function) + e.offset) << e.name;
      if (e.pointer == nullptr) continue;
      EXPECT_TRUE(f.resolved) << e.name;
      EXPECT_EQ(f.targetRva, c.built.Rva(e.pointer)) << e.name;
      ASSERT_NE(f.targetSection, nullptr);
      EXPECT_EQ(f.targetSection->name, ".data");
      EXPECT_TRUE(f.sound());
    }
  }
  EXPECT_EQ(Finding(Check(GameBuild::Moved).check, "CreateNpc").rva,
            Finding(Check(GameBuild::Original).check, "CreateNpc").rva + testbed::kMovedCodeSize);
}

TEST(ImageCheck, TheChangedBuildLacksTwoSignaturesAndFindsTheDataManagersTwice) {
  const Checked c = Check(GameBuild::Changed);
  EXPECT_FALSE(c.check.sound());
  EXPECT_EQ(c.check.found, game::kNeedsGameLink);
  EXPECT_EQ(Finding(c.check, "gamestate").matches, 0u);
  EXPECT_EQ(Finding(c.check, "CreateNpc").matches, 0u);
  const game::SignatureFinding& basea = Finding(c.check, "basea");
  EXPECT_EQ(basea.matches, 2u);
  EXPECT_FALSE(basea.sound());
  EXPECT_EQ(basea.rva, c.built.Rva("player_game_data")) << "the first match is the original";
  EXPECT_TRUE(Finding(c.check, "baseb").sound());
  const std::vector<effects::UnavailableEffect> out = effects::UnavailableEffects(c.check.found);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].code, "credits");
  EXPECT_STREQ(out[0].missing->name, "gamestate");
  EXPECT_EQ(out[1].code, "spawn_random");
  EXPECT_STREQ(out[1].missing->name, "CreateNpc");
  EXPECT_EQ(core::UnavailableEffectsText(c.check.found),
            "2 effects unavailable in this game build: credits (no gamestate signature), spawn_random (no CreateNpc "
            "signature)");
}

TEST(ImageCheck, AnAnchorThatLeadsOutOfTheDataIsNotSound) {
  struct Case {
    const char* what;
    std::int32_t displacement;  // from the end of PlayerGameData's load
    bool resolved;
  };
  const Case cases[] = {
      {"into the code", -7, true},
      {"into the headers", -0x1010, true},
      {"before the image", -0x100000, false},
      {"past the image", 0x7FFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testbed::PeImage built = testbed::BuildGameImage();
    std::memcpy(built.bytes.data() + built.Rva("player_game_data") + 3, &c.displacement, 4);
    game::PeFileImage image;
    std::string reason;
    ASSERT_TRUE(game::MapPeFile(built.bytes, image, reason)) << reason;
    const game::ImageCheck check = game::CheckGameImage(image);
    const game::SignatureFinding& basea = Finding(check, "basea");
    EXPECT_EQ(basea.matches, 1u);
    EXPECT_EQ(basea.resolved, c.resolved);
    EXPECT_FALSE(basea.sound());
    EXPECT_FALSE(check.sound());
  }
}

// Without the game link's two signatures no effect works; without one of the
// others exactly the effects whose actions read through it.
TEST(EffectAvailability, EachSignatureTakesOutTheEffectsThatNeedIt) {
  const std::size_t all = effects::EffectCatalog().size();
  struct Case {
    std::uint32_t lost;
    std::vector<std::string_view> out;
  };
  const Case cases[] = {
      {0, {}},
      {game::kNeedsGameState, {"credits"}},
      {game::kNeedsCreateNpc, {"spawn_random"}},
      {game::kNeedsGameState | game::kNeedsCreateNpc, {"credits", "spawn_random"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string_view> out;
    for (const effects::UnavailableEffect& u : effects::UnavailableEffects(game::kNeedsEverything & ~c.lost)) {
      out.push_back(u.code);
    }
    EXPECT_EQ(out, c.out) << c.lost;
  }
  for (std::uint32_t link : {game::kNeedsGameDataManager, game::kNeedsWorldChrManager}) {
    EXPECT_EQ(effects::UnavailableEffects(game::kNeedsEverything & ~link).size(), all);
  }
  EXPECT_EQ(effects::SignaturesNeeded("sbprobe"), 0u) << "the diagnostics run without the game";
  EXPECT_EQ(effects::SignaturesNeeded("stopall"), 0u);
  EXPECT_EQ(effects::SignaturesNeeded("spawn_dragon"), game::kNeedsGameLink | game::kNeedsCreateNpc);
  EXPECT_EQ(core::UnavailableEffectsText(game::kNeedsEverything), "every effect can work in this game build");
}

}  // namespace
