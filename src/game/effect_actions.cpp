#include "game/effect_actions.hpp"

#include <array>

#include "game/animation.hpp"

namespace game {
namespace {

constexpr std::string_view kSpawnPrefix = "spawn_";

// clang-format off
constexpr std::array<ActionRow, 45> kActions = {{
    {"hp1",            ApplyHp1,             nullptr,       nullptr},
    {"hphalf",         ApplyHpHalf,          nullptr,       nullptr},
    {"hpfull",         ApplyHpFull,          nullptr,       nullptr},
    {"damage20",       ApplyDamage20,        nullptr,       nullptr},
    {"heal20",         ApplyHeal20,          nullptr,       nullptr},
    {"kill",           ApplyKill,            nullptr,       nullptr},
    {"ohko",           ApplyOhko,            TickOhko,      StopOhko},
    {"drainstamina",   ApplyDrainStamina,    nullptr,       nullptr},
    {"restorestamina", ApplyRestoreStamina,  nullptr,       nullptr},
    {"drainmp",        ApplyDrainFp,         nullptr,       nullptr},
    {"restoremp",      ApplyRestoreFp,       nullptr,       nullptr},
    {"nostamina",      ApplyNoStamina,       TickNoStamina, nullptr},
    {"nomp",           ApplyNoFp,            TickNoFp,      nullptr},
    {"playerspeedinc", ApplySpeedUp,         TickSpeed,     StopSpeedUp},
    {"playerspeeddec", ApplySpeedDown,       TickSpeed,     StopSpeedDown},
    {"freeze",         ApplyFreeze,          TickFreeze,    StopFreeze},
    {"animemode",      ApplyAnimeMode,       TickAnimeMode, StopAnimeMode},
    {"soulsadd",       ApplySoulsAdd,        nullptr,       nullptr},
    {"soulssub",       ApplySoulsSub,        nullptr,       nullptr},
    {"soulsleak",      ApplySoulLeak,        TickSoulLeak,  nullptr},
    {"soulmagnet",     ApplySoulMagnet,      TickSoulMagnet, nullptr},
    {"curse",          ApplyCurse,           TickCurse,     nullptr},
    {"blessing",       ApplyBlessing,        TickBlessing,  nullptr},
    {"playthrunuminc", ApplyPlaythroughUp,   nullptr,       StopPlaythrough},
    {"playthrunumdec", ApplyPlaythroughDown, nullptr,       StopPlaythrough},
    {"headsize_lg",    ApplyBigHead,         nullptr,       StopBigHead},
    {"bodysize_lg",    ApplyPuffyBody,       nullptr,       StopPuffyBody},
    {"noattack",       ApplyNoAttack,        TickNoAttack,  StopNoAttack},
    {"clumsy",         ApplyClumsy,          nullptr,       StopClumsy},
    {"infstamina",     ApplyInfStamina,      nullptr,       StopInfStamina},
    {"infmp",          ApplyInfFp,           nullptr,       StopInfFp},
    {"infinventory",   ApplyInfInventory,    nullptr,       StopInfInventory},
    {"invulnerable",   ApplyInvulnerable,    nullptr,       StopInvulnerable},
    {"invisible",      ApplyInvisible,       nullptr,       StopInvisible},
    {"gender",         ApplyGender,          nullptr,       nullptr},
    {"credits",        ApplyCredits,         nullptr,       nullptr},
    {"killenemy",      ApplyKillEnemy,       nullptr,       nullptr},
    {"killenemies",    ApplyKillEnemies,     nullptr,       nullptr},
    {"damageenemy",    ApplyDamageEnemy,     nullptr,       nullptr},
    {"damageenemies",  ApplyDamageEnemies,   nullptr,       nullptr},
    {"healenemy",      ApplyHealEnemy,       nullptr,       nullptr},
    {"healenemies",    ApplyHealEnemies,     nullptr,       nullptr},
    {"sbprobe",        ApplyStatusProbe,     nullptr,       nullptr},
    {"stateprobe",     ApplyStateProbe,      nullptr,       nullptr},
    {"regprobe",       ApplyRegistryProbe,   nullptr,       nullptr},
}};
// clang-format on

const ActionRow* Find(std::string_view code) {
  for (const ActionRow& row : kActions) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

}  // namespace

std::span<const ActionRow> ActionTable() { return kActions; }

EffectActions::EffectActions(TickSource ticks) : registry_(ticks), spawner_(ticks) {}

ActionContext EffectActions::Context(std::int32_t quantity, bool keepWaitingOriginals) {
  return ActionContext{state_, registry_, spawner_, quantity, keepWaitingOriginals};
}

std::int32_t EffectActions::Apply(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) {
  if (code.starts_with(kSpawnPrefix)) {
    const std::int32_t spawned = spawner_.SpawnEnemy(code);
    return spawned == 0 || spawned == 1 ? spawned : kEffectUnknown;
  }
  const ActionRow* row = Find(code);
  if (row == nullptr) return kEffectUnknown;
  ActionContext context = Context(quantity, keepWaitingOriginals);
  return row->apply(context);
}

void EffectActions::Tick(std::string_view code) {
  const ActionRow* row = Find(code);
  if (row == nullptr || row->tick == nullptr) return;
  ActionContext context = Context(1);
  row->tick(context);
}

bool EffectActions::Stop(std::string_view code) {
  const ActionRow* row = Find(code);
  if (row == nullptr || row->stop == nullptr) return true;
  ActionContext context = Context(1);
  return row->stop(context);
}

void EffectActions::FrameTick() { game::LogAnimationChange(state_); }

EffectActions& Actions() {
  static EffectActions* actions = new EffectActions();  // never destroyed: the worker may outlive main
  return *actions;
}

std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) {
  return Actions().Apply(code, quantity, keepWaitingOriginals);
}
void TickEffect(std::string_view code) { Actions().Tick(code); }
bool StopEffect(std::string_view code) { return Actions().Stop(code); }
void LogAnimationChange() { Actions().FrameTick(); }

}  // namespace game
