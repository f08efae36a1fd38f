// Nearby enemies: kill, damage or heal one of them at random, or all of them
// (applied when at least one character changed); and spawning one.
#include "game/action_families.hpp"
#include "game/enemy_registry.hpp"
#include "game/enemy_spawn.hpp"

namespace game {
namespace {

std::int32_t Enemies(ActionContext& c, bool all, EnemyAction mode) {
  return c.registry.ApplyToEnemies(all, mode) ? 0 : 1;
}

}  // namespace

std::int32_t ApplyKillEnemy(ActionContext& c) { return Enemies(c, false, EnemyAction::Kill); }
std::int32_t ApplyKillEnemies(ActionContext& c) { return Enemies(c, true, EnemyAction::Kill); }
std::int32_t ApplyDamageEnemy(ActionContext& c) { return Enemies(c, false, EnemyAction::Damage); }
std::int32_t ApplyDamageEnemies(ActionContext& c) { return Enemies(c, true, EnemyAction::Damage); }
std::int32_t ApplyHealEnemy(ActionContext& c) { return Enemies(c, false, EnemyAction::Heal); }
std::int32_t ApplyHealEnemies(ActionContext& c) { return Enemies(c, true, EnemyAction::Heal); }

std::int32_t ApplySpawn(ActionContext& c) {
  const std::int32_t spawned = c.spawner.SpawnEnemy(c.code);
  return spawned == 0 || spawned == 1 ? spawned : 2;
}

}  // namespace game
