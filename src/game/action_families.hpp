#pragma once
// The actions behind each effect code, one family per file, and what they work
// with. The effect table (effects/effect_catalog.cpp) names every code with its
// start, its per-pass refresh and its stop; a missing refresh does nothing, a
// missing stop has nothing to undo.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/action_state.hpp"

namespace game {

class EnemyRegistry;
class EnemySpawner;
class GameAddresses;

struct ActionContext {
  const GameAddresses& game;  // where the player's values lie
  EffectActionState& state;
  EnemyRegistry& registry;
  EnemySpawner& spawner;
  std::string_view code;  // the code asked for (a spawn code names its enemy type)
  std::int32_t quantity = 1;  // of the start; 1 for refreshes and stops
  // A start whose code (or a code of its group) still has an undo waiting keeps
  // the saved values that undo needs; otherwise it saves what it meets.
  bool keepWaitingOriginals = false;
};

using ApplyAction = std::int32_t (*)(ActionContext&);
using TickAction = void (*)(ActionContext&);
using StopAction = bool (*)(ActionContext&);

// One value that an effect's undo writes back, for the effects whose changes
// the game keeps in the player's save: the value's name in the undo journal
// (game/undo_values.hpp) and what the undo writes there, read right after a
// start (nothing when no write-back waits).
struct UndoTarget {
  std::string_view value;
  std::optional<std::int64_t> (*original)(const EffectActionState& state);
  // Lets the saved original go without writing it (its character is gone: the
  // undo journal keeps it for that character); null when nothing is saved.
  void (*forget)(EffectActionState& state) = nullptr;
};

struct ActionSet {
  ApplyAction apply = nullptr;  // nullptr: not an action on the game
  TickAction tick = nullptr;    // nullptr: nothing per pass
  StopAction stop = nullptr;    // nullptr: nothing to undo
  // What the undo journal keeps of a start (game/undo_targets.hpp); empty when
  // nothing of it outlives the session.
  std::span<const UndoTarget> undo{};
  // The signatures these actions need beyond the game link's two
  // (game/signatures.hpp): without them, the game build cannot run them.
  std::uint32_t needs = 0;
};

// The actions of a code, or null for a code with none. The effect table
// answers it; the game side names no code.
using ActionLookup = const ActionSet* (*)(std::string_view code);

// HP (actions_health.cpp).
std::int32_t ApplyHp1(ActionContext& c);
std::int32_t ApplyHpHalf(ActionContext& c);
std::int32_t ApplyHpFull(ActionContext& c);
std::int32_t ApplyKill(ActionContext& c);
std::int32_t ApplyDamage20(ActionContext& c);
std::int32_t ApplyHeal20(ActionContext& c);
std::int32_t ApplyOhko(ActionContext& c);
void TickOhko(ActionContext& c);
bool StopOhko(ActionContext& c);
std::int32_t ApplyCurse(ActionContext& c);
void TickCurse(ActionContext& c);
std::int32_t ApplyBlessing(ActionContext& c);
void TickBlessing(ActionContext& c);

// Stamina and FP (actions_stamina_fp.cpp).
std::int32_t ApplyDrainStamina(ActionContext& c);
std::int32_t ApplyRestoreStamina(ActionContext& c);
std::int32_t ApplyDrainFp(ActionContext& c);
std::int32_t ApplyRestoreFp(ActionContext& c);
std::int32_t ApplyNoStamina(ActionContext& c);
void TickNoStamina(ActionContext& c);
std::int32_t ApplyNoFp(ActionContext& c);
void TickNoFp(ActionContext& c);

// Souls (actions_souls.cpp).
std::int32_t ApplySoulsAdd(ActionContext& c);
std::int32_t ApplySoulsSub(ActionContext& c);
std::int32_t ApplySoulLeak(ActionContext& c);
void TickSoulLeak(ActionContext& c);
std::int32_t ApplySoulMagnet(ActionContext& c);
void TickSoulMagnet(ActionContext& c);

// Flags of the player (actions_flags.cpp).
std::int32_t ApplyNoAttack(ActionContext& c);
void TickNoAttack(ActionContext& c);
bool StopNoAttack(ActionContext& c);
std::int32_t ApplyInfStamina(ActionContext& c);
bool StopInfStamina(ActionContext& c);
std::int32_t ApplyInfFp(ActionContext& c);
bool StopInfFp(ActionContext& c);
std::int32_t ApplyInfInventory(ActionContext& c);
bool StopInfInventory(ActionContext& c);
std::int32_t ApplyInvulnerable(ActionContext& c);
bool StopInvulnerable(ActionContext& c);
std::int32_t ApplyInvisible(ActionContext& c);
bool StopInvisible(ActionContext& c);
std::int32_t ApplyGender(ActionContext& c);
std::int32_t ApplyCredits(ActionContext& c);

// Movement speed (actions_speed.cpp).
std::int32_t ApplySpeedUp(ActionContext& c);
std::int32_t ApplySpeedDown(ActionContext& c);
void TickSpeed(ActionContext& c);
bool StopSpeedUp(ActionContext& c);
bool StopSpeedDown(ActionContext& c);
std::int32_t ApplyFreeze(ActionContext& c);
void TickFreeze(ActionContext& c);
bool StopFreeze(ActionContext& c);

// Anime mode (actions_anime.cpp).
std::int32_t ApplyAnimeMode(ActionContext& c);
void TickAnimeMode(ActionContext& c);
bool StopAnimeMode(ActionContext& c);

// Sizes (actions_sizes.cpp).
std::int32_t ApplyBigHead(ActionContext& c);
bool StopBigHead(ActionContext& c);
std::int32_t ApplyPuffyBody(ActionContext& c);
bool StopPuffyBody(ActionContext& c);

// Attributes and the playthrough number (actions_attributes.cpp).
std::int32_t ApplyClumsy(ActionContext& c);
bool StopClumsy(ActionContext& c);
std::int32_t ApplyPlaythroughUp(ActionContext& c);
std::int32_t ApplyPlaythroughDown(ActionContext& c);
bool StopPlaythrough(ActionContext& c);

// Nearby enemies and spawning (actions_enemies.cpp).
std::int32_t ApplySpawn(ActionContext& c);  // the spawner's answer; 2 for an unknown spawn type
std::int32_t ApplyKillEnemy(ActionContext& c);
std::int32_t ApplyKillEnemies(ActionContext& c);
std::int32_t ApplyDamageEnemy(ActionContext& c);
std::int32_t ApplyDamageEnemies(ActionContext& c);
std::int32_t ApplyHealEnemy(ActionContext& c);
std::int32_t ApplyHealEnemies(ActionContext& c);

// Diagnostics: they read and log, and always give 0 (diagnostics.cpp).
std::int32_t ApplyStatusProbe(ActionContext& c);
std::int32_t ApplyStateProbe(ActionContext& c);
std::int32_t ApplyRegistryProbe(ActionContext& c);

}  // namespace game
