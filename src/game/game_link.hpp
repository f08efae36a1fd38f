#pragma once
// Readiness of the link to the game's code and data.

namespace game {

// Finds the game's anchors; true once the link is usable (and from then on).
bool init();
[[nodiscard]] bool IsGameLinkReady();
// Keeps the game offline: forces its online-mode byte back to 0.
void OfflineGuard();

}  // namespace game
