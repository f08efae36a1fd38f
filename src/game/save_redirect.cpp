#include "game/save_redirect.hpp"

namespace game {

void InstallSaveRedirect() {}

}  // namespace game
