#pragma once
// The bridge's verdict on the game build it runs in: once the game link is
// ready, and again whenever what it has found changes (CreateNpc found by a
// later spawn's search), one log line names the build (the main module's
// image size and time stamp) and one lists the effects it cannot run with the
// signature each one lacks; the debug overlay counts them.
#include <optional>
#include <string>

#include "game/game_link.hpp"
#include "overlay/overlay_model.hpp"

namespace core {

class GameBuildReport {
 public:
  // Worker only, every cycle; does nothing until the link is ready or while
  // the picture is the one last reported.
  void Update(const game::GameLink& link, overlay::OverlayModel& overlay);

 private:
  std::optional<game::GameBuildPicture> reported_;
};

// The log's second line for a picture: the effects out, or that none is.
[[nodiscard]] std::string UnavailableEffectsText(std::uint32_t found);

}  // namespace core
