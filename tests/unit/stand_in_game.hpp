#pragma once
// The stand-in game inside the unit-test process: its image (the game's code,
// CreateNpc included) mapped and registered as the main module, a world whose
// player is in place, its console, and a game link anchored on the image's
// static pointers, with the player's values under it. A clock of its own
// drives the world.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "actions_check/catalogue_cases.hpp"
#include "game/accessors.hpp"
#include "game/game_link.hpp"
#include "game/tick_source.hpp"
#include "platform/standin.hpp"
#include "testbed/console.hpp"
#include "testbed/game/game_code.hpp"
#include "testbed/game/game_commands.hpp"
#include "testbed/game/game_world.hpp"
#include "testbed/posix/mapped_image.hpp"
#include "testbed/reply_fields.hpp"

namespace testing_support {

class StandInGame {
 public:
  StandInGame() : image_(testbed::BuildGameImage()) {
    platform::standin::SetMainModule(image_.base());
    NewWorld();
  }
  ~StandInGame() { platform::standin::SetMainModule(nullptr); }
  StandInGame(const StandInGame&) = delete;
  StandInGame& operator=(const StandInGame&) = delete;

  // A fresh world in the same image (the static pointers now lead to it).
  void NewWorld() {
    console_.reset();
    world_ = std::make_unique<testbed::GameWorld>(testbed::ImagePointers(image_), [] { return std::uint64_t{0}; });
    world_->Relink();
    console_ = std::make_unique<testbed::Console>(testbed::GameCommands(*world_));
    Anchor();
  }
  void Anchor() { link_.Adopt(Anchors()); }
  // The anchors of the image's static pointers, for a link of another owner.
  [[nodiscard]] game::Anchors Anchors() const {
    return {Label(testbed::kGameDataManagerPointer), Label(testbed::kWorldChrManagerPointer),
            Label(testbed::kGameStatePointer)};
  }
  [[nodiscard]] const game::GameAddresses& addresses() const { return addresses_; }

  testbed::GameWorld& world() { return *world_; }
  testbed::MappedImage& image() { return image_; }
  [[nodiscard]] game::Address Label(const char* label) const { return reinterpret_cast<game::Address>(image_.At(label)); }

  // One console line, its reply line.
  std::string Command(const std::string& line) {
    bool quit = false;
    return console_->Execute(line, quit).Line();
  }
  std::string Value(const std::string& key) { return testbed::ParseFields(world_->State())[key]; }
  void Set(const std::string& key, const std::string& value) {
    std::string error;
    ASSERT_TRUE(world_->Set(key, value, error)) << error;
  }

 private:
  testbed::MappedImage image_;
  game::GameLink link_;
  game::GameAddresses addresses_{link_};
  std::unique_ptr<testbed::GameWorld> world_;
  std::unique_ptr<testbed::Console> console_;
};

// A tick count that tests move by hand; starts well past 0, as a real one does.
struct ManualTicks {
  std::uint64_t now = 1'000'000;
  game::TickSource source() {
    return [this] { return now; };
  }
};

}  // namespace testing_support
