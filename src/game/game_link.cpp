#include "game/game_link.hpp"

namespace game {

// No signatures are known to this build yet: the link never becomes ready.
bool init() { return false; }
bool IsGameLinkReady() { return false; }
void OfflineGuard() {}

}  // namespace game
