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

std::string EffectEngine::Conflict(std::string_view code) const {
  // Anime mode takes the speed over, and a speed step taken back under it would
  // be lost: it waits while any step is outstanding (running, waiting for its
  // undo, or started without a duration), even a speed-up and a speed-down that
  // leave the speed normal.
  if (KindOf(code) == EffectKind::kSpeedTakeover && !steps_.empty()) {
    return "waits for the speed steps (" + steps_.begin()->first + ") to be taken back";
  }
  for (const auto& [id, entry] : table_) {
    if (IsConflictExempt(entry.code)) continue;
    if (SameOrGrouped(code, entry.code)) {
      return "clashes with " + entry.code + " (id " + std::to_string(id) + ")";
    }
  }
  return {};
}

std::string EffectEngine::NotReadyReason(bool linkReady, bool streakReached) const {
  if (!linkReady) return "game link not ready";
  // The player's 2 s alive streak restarts at every death and loading screen:
  // the cycle's game state says which one the player is in.
  if (!streakReached && lastState_ != support::GameState::Ready) {
    if (lastState_ == support::GameState::Dead) return "player dead";
    return std::string("game ") + support::GameStateName(lastState_);
  }
  if (!streakReached) return "player alive for less than 2 s";
  return "player dead";
}

void EffectEngine::StopAll(const service::Command& command, EffectService& service) {
  (void)EndRunning(service);
  service.Respond(command.id, service::kStatusSuccess, "");
  service.MarkAnswered(command.id);
}

bool EffectEngine::NotAppliedNow(const service::Command& command, EffectService& service, const std::string& reason) {
  service.Respond(command.id, service::kStatusNotApplied, service::kNotAppliedMessage);
  service.MarkAnswered(command.id);
  // The answer's message is the same for every refusal; the log and the debug
  // overlay say which one it was.
  Logger::log(support::kInfo, "effect %s: refused (id=%u status=%d): %s", command.code.c_str(), command.id,
              service::kStatusNotApplied, reason.c_str());
  overlay_.PushEntry("fail", "x " + EffectLabel(command.code, command.viewer) + ": " + reason);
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
  // A duration that is not a whole number of milliseconds would read as none,
  // and a timed effect without one never ends.
  if (command.durationMalformed && IsTimedEffect(code)) {
    const std::string message = "invalid duration \"" + command.durationText + "\"";
    service.Respond(command.id, service::kStatusRejected, message);
    service.MarkAnswered(command.id);
    Logger::log(support::kWarn, "effect %s: %s (id=%u); nothing applied", code.c_str(), message.c_str(), command.id);
    overlay_.PushEntry("fail", "x " + EffectLabel(code, command.viewer));
    return true;
  }
  if (!IsDiagnostic(code)) {
    const bool linkReady = game_.LinkReady();
    const bool streakReached = linkReady && game_.AliveStreakReached();
    if (!linkReady || !streakReached || !game_.PlayerAlive()) {
      return NotAppliedNow(command, service, NotReadyReason(linkReady, streakReached));
    }
  }
  if (RestrictedInSafeArea(code) && PlayerInSafeArea()) return NotAppliedNow(command, service, "player in a safe area");
  if (!IsConflictExempt(code)) {
    if (const std::string clash = Conflict(code); !clash.empty()) return NotAppliedNow(command, service, clash);
  }
  if (label_) label_(code);

  const std::int32_t result =
      game_.ApplyEffect(code, command.quantity > 0 ? command.quantity : 1, KeepsOriginals(code));
  if (result == kUnknownCode) {
    const bool spawn = IsSpawnCode(code);
    service.Respond(command.id, service::kStatusRejected, spawn ? "unknown spawn type" : "unknown effect");
    service.MarkAnswered(command.id);
    Logger::log(support::kWarn, "effect %s: %s", code.c_str(), spawn ? "unknown spawn key" : "unknown code");
    overlay_.PushEntry("fail", "x " + EffectLabel(code, command.viewer));
    return true;
  }
  // Not applied: whatever runs under the id runs on.
  if (result != kApplied) {
    // A code this game build cannot run says which signature it lacks.
    if (const char* missing = game_.MissingSignature(code)) {
      return NotAppliedNow(command, service,
                           std::string("the ") + missing + " signature is not found in this game build");
    }
    return NotAppliedNow(command, service, "the game could not apply it now");
  }

  if (KindOf(code) == EffectKind::kSpeedStep) ++steps_[code];
  DropPendingRestores(code);
  // An entry is made under this id: whatever ran under it ends now, or nothing
  // would ever undo it.
  const bool timedEntry = command.duration > 0 && IsTimedEffect(code);
  if (timedEntry) EndReplacedEffect(command.id, code);
  // Applied without an end of its own: a stop naming the code takes it back.
  if (!timedEntry && IsTimedEffect(code)) ++untimed_[code];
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
    StopUntimed(command);
    service.Respond(command.id, service::kStatusSuccess, "");
  }
  service.MarkAnswered(command.id);
}

void EffectEngine::StopUntimed(const service::Command& command) {
  const std::string& code = command.code;
  if (code.empty()) return;  // nothing named: nothing to undo
  if (EndedWith(command.id, code)) {
    // The effect ended (ran out, or was stopped) while this stop was on its way.
    Logger::log(support::kVerb, "effect %s: stop for id %u after its end; nothing to undo", code.c_str(), command.id);
    return;
  }
  auto held = untimed_.find(code);
  if (held == untimed_.end()) {
    // A stop that replaced its own queued start, or the stop of a start that was
    // refused or expired: what runs under other ids is theirs to end.
    Logger::log(support::kVerb, "effect %s: stop for id %u with nothing of its own to undo", code.c_str(),
                command.id);
    return;
  }
  if (--held->second <= 0) untimed_.erase(held);
  // The speed steps add up: each untimed one is taken back on its own.
  if (KindOf(code) != EffectKind::kSpeedStep) {
    if (const std::uint32_t holder = HolderOf(code); holder != 0) {
      // The running effect keeps the player's own values and writes them back
      // at its end; undoing now would leave it nothing to write.
      Logger::log(support::kVerb, "effect %s: stop for id %u; the undo is left to the running id %u", code.c_str(),
                  command.id, holder);
      return;
    }
  }
  Undo(code);
}

}  // namespace effects
