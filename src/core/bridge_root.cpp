#include "core/bridge_root.hpp"

#include <chrono>
#include <optional>
#include <string>

#include "effects/effect_catalog.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "support/paths.hpp"

namespace core {
namespace {

// The streamer's own style for the feed's page: StormbellFeed.css beside the
// game, read for each request (an edit shows at the next reload of the page).
std::optional<std::string> ReadFeedStyle() {
  constexpr std::size_t kMaxStyleBytes = 1 << 20;
  const auto exe = platform::ExecutablePath();
  if (!exe) return std::nullopt;
  auto bytes = platform::ReadWholeFile(support::FolderWithSeparator(*exe) + u"StormbellFeed.css");
  if (!bytes || bytes->size() > kMaxStyleBytes) return std::nullopt;
  return bytes;
}

}  // namespace

BridgeRoot::BridgeRoot()
    : actions(game, effects::ActionsOf),
      feedServer(feedBoard, [] { return platform::TickCount64(); }, ReadFeedStyle),
      engine(recordedGame_, engineOverlay_, [this](std::string_view code) { state.SetLastEffectLabel(code); },
             [this] { return cycleClock.Now(); }) {}

// The live game's reads, noted as they change, on the worker's cycle clock.
GameProbe BridgeRoot::BridgeProbe() {
  GameProbe live = LiveGameProbe(game);
  live.now = [this] { return cycleClock.Now(); };
  return RecordedProbe(std::move(live), recorder);
}

void BridgeRoot::NoteState(GameState classified) {
  if (stateNoted_ && classified == notedState_) return;
  stateNoted_ = true;
  notedState_ = classified;
  recorder.Note(support::SessionLine("state").Num("v", static_cast<std::int32_t>(classified)));
}

}  // namespace core
