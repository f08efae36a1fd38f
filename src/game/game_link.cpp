/*
 * Finds the game's static pointers and CreateNpc by scanning the main module, and publishes them
 * as atomics. Init and Adopt take the lock, while readers go without it. Both store the ready flag
 * after the anchors with release order, so a thread that sees IsReady true also sees the anchors
 * stored before it.
 */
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

constexpr Address kPeHeaderOffsetAt = 0x3C;
// The PE signature takes 4 bytes, then Machine and NumberOfSections 2 each, which puts the stamp
// at 8.
constexpr Address kTimeStampInPeHeader = 8;

// The main module's time stamp (its file header's TimeDateStamp); 0 when unreadable.
std::uint32_t TimeStampOf(const ModuleRange& module) {
  std::int32_t peOffset = 0;
  std::uint32_t stamp = 0;
  if (!ReadValue(module.base + kPeHeaderOffsetAt, peOffset)) return 0;
  const Address pe = module.base + static_cast<Address>(static_cast<std::int64_t>(peOffset));
  if (!ReadValue(pe + kTimeStampInPeHeader, stamp)) return 0;
  return stamp;
}

Address ScanCreateNpc() {
  ModuleRange module;
  if (!FindMainModule(module)) return 0;
  return ScanSignature(module, kCreateNpcSignature);
}

}  // namespace

bool GameLink::Init() {
  std::lock_guard guard(lock_);
  // Checked under the lock, so a caller that waited out another's successful Init does not scan
  // again.
  if (IsReady()) return true;
  ModuleRange module;
  if (!FindMainModule(module)) {
    Logger::log(support::kError, "game::init: failed to resolve main module");
    return false;
  }
  Resolve(module, kGameDataManagerSignature, gameDataManager_);
  Resolve(module, kWorldChrManagerSignature, worldChrManager_);
  Resolve(module, kGameStateSignature, gameState_);
  // Unlike the anchors, a known CreateNpc is not searched for again when Init is retried.
  if (createNpc_.load() == 0) createNpc_.store(ScanSignature(module, kCreateNpcSignature));
  imageSize_.store(module.size);
  timeStamp_.store(TimeStampOf(module));
  Anchors now = Current();
  Logger::log(support::kInfo, "game::init: basea=%llX baseb=%llX gamestate=%llX",
              static_cast<unsigned long long>(now.gameDataManager), static_cast<unsigned long long>(now.worldChrManager),
              static_cast<unsigned long long>(now.gameState));
  // The game-state object and CreateNpc are not required for readiness. On failure the anchors
  // found so far stay stored, and the next Init scans for all three again.
  if (now.gameDataManager == 0 || now.worldChrManager == 0) return false;
  ready_.store(true, std::memory_order_release);
  return true;
}

Anchors GameLink::Current() const { return Anchors{gameDataManager_.load(), worldChrManager_.load(), gameState_.load()}; }

// Each value is loaded on its own, so a picture taken while Init runs can mix old and new values.
GameBuildPicture GameLink::Picture() const {
  const Anchors anchors = Current();
  GameBuildPicture picture{imageSize_.load(), timeStamp_.load(), 0};
  if (anchors.gameDataManager != 0) picture.found |= kNeedsGameDataManager;
  if (anchors.worldChrManager != 0) picture.found |= kNeedsWorldChrManager;
  if (anchors.gameState != 0) picture.found |= kNeedsGameState;
  if (createNpc_.load() != 0) picture.found |= kNeedsCreateNpc;
  return picture;
}

Address GameLink::FindCreateNpc() const {
  Address known = createNpc_.load();
  if (known == 0) {
    known = ScanCreateNpc();
    // A failed search stores nothing, so the next call scans again.
    if (known != 0) createNpc_.store(known);
  }
  return known;
}

void GameLink::Adopt(const Anchors& anchors) {
  std::lock_guard guard(lock_);
  gameDataManager_.store(anchors.gameDataManager);
  worldChrManager_.store(anchors.worldChrManager);
  gameState_.store(anchors.gameState);
  ready_.store(anchors.gameDataManager != 0 && anchors.worldChrManager != 0, std::memory_order_release);
}

void GameLink::Reset() {
  // Adopting empty anchors also clears the ready flag. Adopt takes the lock itself and the mutex
  // is not recursive, so Reset must not hold it here.
  Adopt(Anchors{});
  createNpc_.store(0);
  imageSize_.store(0);
  timeStamp_.store(0);
}

}  // namespace game
