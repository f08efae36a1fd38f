#include "game/game_link.hpp"

#include "game/signature_scan.hpp"
#include "game/signatures.hpp"
#include "support/logger.hpp"

namespace game {
namespace {

using support::Logger;

// A signature that is found overwrites its anchor (with 0 when its displacement
// cannot be read); one that is not found leaves the anchor as it was.
void Resolve(const ModuleRange& module, const AnchorSignature& anchor, std::atomic<Address>& target) {
  Address match = ScanSignature(module, anchor.signature);
  if (match != 0) target.store(ResolveRipTarget(match, anchor.dispOffset, anchor.instrLength));
}

}  // namespace

bool GameLink::Init() {
  std::lock_guard guard(lock_);
  if (IsReady()) return true;
  ModuleRange module;
  if (!FindMainModule(module)) {
    Logger::log(support::kError, "game::init: failed to resolve main module");
    return false;
  }
  Resolve(module, kGameDataManagerSignature, gameDataManager_);
  Resolve(module, kWorldChrManagerSignature, worldChrManager_);
  Resolve(module, kGameStateSignature, gameState_);
  Anchors now = Current();
  Logger::log(support::kInfo, "game::init: basea=%llX baseb=%llX gamestate=%llX",
              static_cast<unsigned long long>(now.gameDataManager), static_cast<unsigned long long>(now.worldChrManager),
              static_cast<unsigned long long>(now.gameState));
  if (now.gameDataManager == 0 || now.worldChrManager == 0) return false;
  ready_.store(true, std::memory_order_release);
  return true;
}

Anchors GameLink::Current() const { return Anchors{gameDataManager_.load(), worldChrManager_.load(), gameState_.load()}; }

void GameLink::Adopt(const Anchors& anchors) {
  std::lock_guard guard(lock_);
  gameDataManager_.store(anchors.gameDataManager);
  worldChrManager_.store(anchors.worldChrManager);
  gameState_.store(anchors.gameState);
  ready_.store(anchors.gameDataManager != 0 && anchors.worldChrManager != 0, std::memory_order_release);
}

void GameLink::Reset() { Adopt(Anchors{}); }

}  // namespace game
