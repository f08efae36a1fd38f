// The world's characters: the character array the game keeps (its begin, end
// and capacity pointers under one of its objects), characters added from the
// console or made by the game's CreateNpc, the map, and how CreateNpc misbehaves.
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "testbed/game/game_world.hpp"
#include "testbed/game/world_layout.hpp"

namespace testbed {
namespace {

using at::Get;
using at::Put;
using at::PutPointer;

// A character's position, when all three coordinates are usable numbers.
bool PositionOf(const std::uint8_t* data, float position[3]) {
  for (int i = 0; i < 3; ++i) {
    position[i] = Get<float>(data, at::kPosition + 4 * static_cast<std::size_t>(i));
    if (!(std::fabs(position[i]) < 100000.0f)) return false;
  }
  return true;
}

// An address the game's code cannot read: the first page is never mapped.
void* const kUnreadable = reinterpret_cast<void*>(std::uintptr_t{0x10});

}  // namespace

std::uint8_t* GameWorld::ArrayHomeLocked() const {
  switch (arrayHome_) {
    case ArrayHome::ChrModules: return objects_.chrModules;
    case ArrayHome::ChrInstance: return objects_.chrInstance;
    case ArrayHome::WorldChrManager: return objects_.worldChrManager;
  }
  return objects_.worldChrManager;
}

void GameWorld::WriteArrayPointersLocked() {
  std::uint8_t* home = ArrayHomeLocked() + arrayOffset_;
  PutPointer(home, 0, objects_.characterArray);
  PutPointer(home, 8, objects_.characterArray + 8 * characters_.size());
  PutPointer(home, 16, objects_.characterArray + 8 * kCharacterSlots);
}

void GameWorld::PlaceCharacterArray(ArrayHome home, std::size_t offset) {
  std::lock_guard lock(mutex_);
  std::uint8_t* old = ArrayHomeLocked() + arrayOffset_;
  for (std::size_t i = 0; i < 3; ++i) PutPointer(old, 8 * i, nullptr);
  arrayHome_ = home;
  arrayOffset_ = offset;
  WriteArrayPointersLocked();
}

std::optional<std::size_t> GameWorld::AddCharacterLocked(std::uint8_t team, const float position[3],
                                                         std::int32_t hp, std::int32_t maxHp) {
  if (characters_.size() >= kCharacterSlots) return std::nullopt;
  std::uint8_t* data = NewObject(0x100);
  PutPointer(data, at::kTypeTable, objects_.npcTypeTable);
  Put<std::uint8_t>(data, at::kTeam, team);
  for (std::size_t i = 0; i < 3; ++i) Put<float>(data, at::kPosition + 4 * i, position[i]);
  Put<std::int32_t>(data, at::kHp, hp);
  Put<std::int32_t>(data, at::kMaxHp, maxHp);
  const std::size_t index = characters_.size();
  PutPointer(objects_.characterArray, 8 * index, data);
  characters_.push_back(Character{data});
  WriteArrayPointersLocked();
  return index;
}

std::optional<std::size_t> GameWorld::AddCharacter(std::uint8_t team, float dist, std::int32_t hp,
                                                   std::int32_t maxHp) {
  std::lock_guard lock(mutex_);
  float position[3];
  for (std::size_t i = 0; i < 3; ++i) position[i] = Get<float>(objects_.chrData, at::kPosition + 4 * i);
  position[0] += dist;
  return AddCharacterLocked(team, position, hp, maxHp);
}

std::string GameWorld::ListCharacters() const {
  std::lock_guard lock(mutex_);
  float player[3];
  const bool playerPlaced = PositionOf(objects_.chrData, player);
  std::string text;
  for (std::size_t i = 0; i < characters_.size(); ++i) {
    const std::uint8_t* data = characters_[i].data;
    float position[3];
    char distance[32] = "?";
    if (playerPlaced && PositionOf(data, position)) {
      const double dx = position[0] - player[0], dy = position[1] - player[1], dz = position[2] - player[2];
      std::snprintf(distance, sizeof distance, "%.1f", std::sqrt(dx * dx + dy * dy + dz * dz));
    }
    char entry[96];
    std::snprintf(entry, sizeof entry, "%zu:%u:%d/%d:%s", i, static_cast<unsigned>(Get<std::uint8_t>(data, at::kTeam)),
                  Get<std::int32_t>(data, at::kHp), Get<std::int32_t>(data, at::kMaxHp), distance);
    if (!text.empty()) text += ' ';
    text += entry;
  }
  return text;
}

void GameWorld::HidePositions() {
  std::lock_guard lock(mutex_);
  const float nowhere = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 1; i < characters_.size(); ++i) {
    for (std::size_t c = 0; c < 3; ++c) Put<float>(characters_[i].data, at::kPosition + 4 * c, nowhere);
  }
}

void GameWorld::SetMap(std::uint32_t id) {
  std::lock_guard lock(mutex_);
  Put<std::uint32_t>(objects_.chrInstance, at::kMapId, id);
}

void GameWorld::SetNpcMisbehaviourParts(const NpcMisbehaviourParts& parts) {
  std::lock_guard lock(mutex_);
  misbehaviourParts_ = parts;
}

bool GameWorld::SetNpcMisbehaviour(NpcMisbehaviour how, std::string& error) {
  std::lock_guard lock(mutex_);
  const bool available = (how != NpcMisbehaviour::DebugPrint || misbehaviourParts_.debugPrint != nullptr) &&
                         (how != NpcMisbehaviour::Handled || misbehaviourParts_.handledFault != nullptr) &&
                         (how != NpcMisbehaviour::Throw || misbehaviourParts_.canThrow);
  if (!available) {
    error = misbehaviourParts_.missingReason;
    return false;
  }
  misbehaviour_ = how;
  if (pointers_.npcFault != nullptr) *pointers_.npcFault = how == NpcMisbehaviour::Fault ? kUnreadable : nullptr;
  return true;
}

std::uint64_t GameWorld::Spawns() const {
  std::lock_guard lock(mutex_);
  return spawns_;
}

std::vector<GameWorld::Character> GameWorld::Characters() const {
  std::lock_guard lock(mutex_);
  return characters_;
}

std::uint64_t TESTBED_GAME_CODE_CALL GameWorld::CreateNpcEntry(void* context, void* blockAddress) {
  auto* world = static_cast<GameWorld*>(context);
  const auto* block = static_cast<const std::uint8_t*>(blockAddress);
  std::lock_guard lock(world->mutex_);
  switch (world->misbehaviour_) {
    case NpcMisbehaviour::DebugPrint: world->misbehaviourParts_.debugPrint("CreateNpc: making a character\n"); break;
    case NpcMisbehaviour::Handled:
      if (!world->misbehaviourParts_.handledFault()) return 0;
      break;
    case NpcMisbehaviour::Throw: throw std::runtime_error("CreateNpc: no room for the character");
    default: break;
  }
  float position[3];
  for (std::size_t i = 0; i < 3; ++i) {
    position[i] = Get<float>(world->objects_.chrData, at::kPosition + 4 * i) + Get<float>(block, at::kSpawnDist + 4 * i);
  }
  auto index = world->AddCharacterLocked(kSpawnedTeam, position, kSpawnedHp, kSpawnedHp);
  if (!index) return 0;
  Character& made = world->characters_[*index];
  made.think = Get<std::int32_t>(block, at::kSpawnThink);
  made.npc = Get<std::int32_t>(block, at::kSpawnNpc);
  made.chr = Get<std::int32_t>(block, at::kSpawnChr);
  ++world->spawns_;
  return reinterpret_cast<std::uintptr_t>(made.data);
}

}  // namespace testbed
