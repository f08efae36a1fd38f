// Dispatch of start and stop requests: readiness, conflicts, the game's answer
// turned into the service's status, the timed-effect entry, the overlay and the log.
#include <string>

#include "effects/effect_catalog.hpp"
#include "effects/effect_engine.hpp"
#include "link/protocol.hpp"
#include "support/logger.hpp"

namespace effects {
namespace {

using support::Logger;

bool IsStopAll(std::string_view code) { return KindOf(code) == EffectKind::kStopAll; }

bool IsDiagnostic(std::string_view code) { return KindOf(code) == EffectKind::kDiagnostic; }

bool IsSpawnCode(std::string_view code) { return KindOf(code) == EffectKind::kSpawn; }

// Deferral while the player is in a safe area: the place for a per-code
// restriction and a test of the player's surroundings. Neither is known for
// this game, so nothing is deferred.
bool RestrictedInSafeArea(std::string_view) { return false; }
bool PlayerInSafeArea() { return false; }

}  // namespace

bool EffectEngine::Conflicts(std::string_view code) const {
  // Anime mode takes the speed over, and a speed step taken back under it would
  // be lost: it waits while any step is outstanding (running, waiting for its
  // undo, or started without a duration), even a speed-up and a speed-down that
  // leave the speed normal.
  if (KindOf(code) == EffectKind::kSpeedTakeover && !steps_.empty()) return true;
  const std::uint32_t mask = ConflictMask(code);
  for (const auto& [id, entry] : table_) {
    if (IsConflictExempt(entry.code)) continue;
    if (entry.code == code || (mask != 0 && (mask & ConflictMask(entry.code)) != 0)) return true;
  }
  return false;
}

void EffectEngine::StopAll(const service::Command& command, EffectService& service) {
  for (const auto& [id, entry] : table_) FinishTimedEffect(id, entry, service::kStatusSuccess, &service);
  table_.clear();
  service.Respond(command.id, service::kStatusSuccess, "");
  service.MarkAnswered(command.id);
}

bool EffectEngine::NotAppliedNow(const service::Command& command, EffectService& service) {
  service.Respond(command.id, service::kStatusNotApplied, service::kNotAppliedMessage);
  service.MarkAnswered(command.id);
  return false;
}

void EffectEngine::EndReplacedEffect(std::uint32_t id, std::string_view newCode) {
  auto it = table_.find(id);
  if (it == table_.end()) return;
  const TimedEffect old = it->second;
  Logger::log(support::kInfo, "timed %u (%s): ended, its id goes to %.*s", id, old.code.c_str(),
              static_cast<int>(newCode.size()), newCode.data());
  table_.erase(it);
  FinishTimedEffect(id, old, service::kStatusSuccess, nullptr);
}

bool EffectEngine::DispatchStart(const service::Command& command, EffectService& service) {
  const std::string& code = command.code;
  if (IsStopAll(code)) {
    StopAll(command, service);
    return true;
  }
  if (!IsDiagnostic(code) && (!game_.LinkReady() || !game_.AliveStreakReached() || !game_.PlayerAlive())) {
    return NotAppliedNow(command, service);
  }
  if (RestrictedInSafeArea(code) && PlayerInSafeArea()) {
    Logger::log(support::kVerb, "effect %s: deferred (safe area)", code.c_str());
    return NotAppliedNow(command, service);
  }
  if (!IsConflictExempt(code) && Conflicts(code)) {
    Logger::log(support::kVerb, "effect %s: deferred (conflicts with an active effect)", code.c_str());
    return NotAppliedNow(command, service);
  }
  if (label_) label_(code);

  const std::int32_t result =
      game_.ApplyEffect(code, command.quantity > 0 ? command.quantity : 1, UndoWaits(code));
  if (result == kUnknownCode) {
    const bool spawn = IsSpawnCode(code);
    service.Respond(command.id, service::kStatusRejected, spawn ? "unknown spawn type" : "unknown effect");
    service.MarkAnswered(command.id);
    Logger::log(support::kWarn, "effect %s: %s", code.c_str(), spawn ? "unknown spawn key" : "unknown code");
    overlay_.PushEntry("fail", "x " + EffectLabel(code, command.viewer));
    return true;
  }
  // Not applied: whatever runs under the id runs on.
  if (result != kApplied) return NotAppliedNow(command, service);

  if (KindOf(code) == EffectKind::kSpeedStep) ++steps_[code];
  DropPendingRestores(code);
  // An entry is made under this id: whatever ran under it ends now, or nothing
  // would ever undo it.
  const bool timedEntry = command.duration > 0 && IsTimedEffect(code);
  if (timedEntry) EndReplacedEffect(command.id, code);
  overlay_.PushEntry("start", EffectLabel(code, command.viewer));
  ForgetEnded(command.id);
  if (timedEntry) {
    table_[command.id] = TimedEffect{code, command.duration, command.viewer, false};
    service.Respond(command.id, service::kStatusSuccess, "", command.duration);
  } else {
    service.Respond(command.id, service::kStatusSuccess, "");
  }
  service.MarkAnswered(command.id);
  Logger::log(support::kInfo, "effect %s: applied (id=%u dur=%d qty=%d)", code.c_str(), command.id, command.duration,
              command.quantity);
  return true;
}

void EffectEngine::DispatchStop(const service::Command& command, EffectService& service) {
  auto it = table_.find(command.id);
  if (it != table_.end()) {
    const TimedEffect entry = it->second;
    table_.erase(it);
    FinishTimedEffect(command.id, entry, service::kStatusSuccess, &service);
  } else {
    const std::string& code = command.code;
    if (code.empty()) {
      // Nothing named: nothing to undo.
    } else if (EndedWith(command.id, code)) {
      // The effect ended (ran out, or was stopped) while this stop was on its way.
      Logger::log(support::kVerb, "effect %s: stop for id %u after its end; nothing to undo", code.c_str(),
                  command.id);
    } else if (KindOf(code) == EffectKind::kSpeedStep && FreeSteps(code) < 1) {
      // A speed step is relative: taking back one that was never applied (a
      // refused or replaced start) would move the player off their own speed.
      Logger::log(support::kVerb, "effect %s: stop for id %u with no step of its own; nothing to undo", code.c_str(),
                  command.id);
    } else {
      Undo(code);
    }
    service.Respond(command.id, service::kStatusSuccess, "");
  }
  service.MarkAnswered(command.id);
}

}  // namespace effects
