// Timed effects: the pass clock, the countdown with its pauses and ends, the
// overlay's timer list, and the undos that wait in the pending-restore list.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <string_view>
#include <utility>

#include "effects/effect_catalog.hpp"
#include "effects/effect_engine.hpp"
#include "link/protocol.hpp"
#include "support/logger.hpp"

namespace effects {
namespace {

using support::Logger;

using support::GameState;

bool Playable(GameState state) { return state == GameState::Ready || state == GameState::SafeArea; }

}  // namespace

EffectEngine::EffectEngine(EffectGame& game, EffectOverlay& overlay, LabelSink label, Clock clock)
    : game_(game), overlay_(overlay), label_(std::move(label)), clock_(std::move(clock)), lastPass_(clock_()) {}

std::string EffectEngine::TimerList() const {
  std::string text;
  for (const auto& [id, entry] : table_) {
    char line[128];
    std::snprintf(line, sizeof line, "%s %d:%02d", DisplayName(entry.code).c_str(), entry.remainingMs / 60000,
                  (entry.remainingMs / 1000) % 60);
    text += line;
    if (!entry.viewer.empty()) text += " - " + entry.viewer;
    text += '\n';
  }
  return text;
}

void EffectEngine::AdvanceTimedEffects(GameState state, EffectService* service) {
  lastState_ = state;
  const SteadyTime now = clock_();
  std::int64_t dt = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastPass_).count();
  if (dt < 0 || dt > kLongestPassMs) {
    lastPass_ = now;
    dt = dt < 0 ? 0 : kStalledPassMs;
  } else {
    // The pass clock moves by the whole milliseconds counted: the fraction
    // left over counts in the next pass, so passes of 100.7 ms add up to the
    // real time, not to 100 ms each.
    lastPass_ += std::chrono::milliseconds(dt);
  }

  if (service == nullptr || table_.empty()) {
    if (timerListShown_) {
      overlay_.SetTimers("");
      timerListShown_ = false;
    }
    return;
  }
  timerListShown_ = true;
  const bool playable = Playable(state);
  overlay_.SetTimers(TimerList());

  std::vector<std::uint32_t> finished;
  for (auto& [id, entry] : table_) {
    if (playable) {
      if (entry.paused) {
        entry.paused = false;
        service->Respond(id, service::kStatusResumed, "", entry.remainingMs);
        Logger::log(support::kVerb, "timed %u (%s): resumed (%d ms left)", id, entry.code.c_str(), entry.remainingMs);
      }
      game_.TickEffect(entry.code);
      entry.remainingMs -= static_cast<std::int32_t>(dt);
      if (entry.remainingMs <= 0) finished.push_back(id);
    } else if (!entry.paused) {
      entry.paused = true;
      service->Respond(id, service::kStatusPaused, "", entry.remainingMs);
      Logger::log(support::kVerb, "timed %u (%s): paused, state=%s (%d ms left)", id, entry.code.c_str(),
                  support::GameStateName(state), entry.remainingMs);
    }
  }

  for (std::uint32_t id : finished) {
    auto it = table_.find(id);
    if (it == table_.end()) continue;
    const TimedEffect entry = it->second;
    Logger::log(support::kInfo, "timed %u (%s): finished", id, entry.code.c_str());
    FinishTimedEffect(id, entry, service::kStatusFinished, service);
    table_.erase(id);
  }
}

void EffectEngine::FinishTimedEffect(std::uint32_t id, const TimedEffect& entry, std::int32_t status,
                                     EffectService* service) {
  Undo(entry.code);
  overlay_.PushEntry("end", "- " + EffectLabel(entry.code, entry.viewer));
  if (service != nullptr) service->Respond(id, status, "");
  RememberEnded(id, entry.code);
}

void EffectEngine::Undo(std::string_view code) {
  if (game_.StopEffect(code)) {
    StepTakenBack(code);
  } else if (IsTimedEffect(code)) {
    AddPendingRestore(code);
  }
}

void EffectEngine::AddPendingRestore(std::string_view code) {
  const auto waitingCount = std::count(pending_.begin(), pending_.end(), code);
  const bool waiting = waitingCount > 0;
  // The speed steps add up (they run side by side): each failed undo is a step
  // of its own and waits on its own, but never more of them than steps were
  // applied, or a retry would take back a later step. Any other code waits once.
  if (KindOf(code) == EffectKind::kSpeedStep ? waitingCount >= OutstandingSteps(code) : waiting) return;
  pending_.emplace_back(code);
  if (!waiting) Logger::log(support::kWarn, "stop(%s) failed; will retry once playable", pending_.back().c_str());
}

void EffectEngine::DropPendingRestores(std::string_view code) {
  // A new speed step does not make an earlier one's undo moot: its own end takes
  // only its own step back.
  if (IsConflictExempt(code)) return;
  std::erase_if(pending_, [&](const std::string& pending) { return SameOrGrouped(code, pending); });
}

void EffectEngine::RetryPendingRestores() {
  if (pending_.empty() || !game_.PlayerAlive()) return;
  TryPendingRestores();
}

void EffectEngine::TryPendingRestores() {
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (game_.StopEffect(*it)) {
      Logger::log(support::kInfo, "deferred restore for %s landed", it->c_str());
      StepTakenBack(*it);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
}

void EffectEngine::DiscardTimedEffects() { table_.clear(); }

bool EffectEngine::KeepsOriginals(std::string_view code) const {
  if (KindOf(code) == EffectKind::kSpeedStep) return false;  // a speed step saves nothing
  const auto shares = [&](std::string_view other) { return SameOrGrouped(code, other); };
  return std::any_of(pending_.begin(), pending_.end(), shares) ||
         std::any_of(untimed_.begin(), untimed_.end(), [&](const auto& held) { return shares(held.first); });
}

std::uint32_t EffectEngine::HolderOf(std::string_view code) const {
  // The same code, or one of its group whose own end undoes something (one
  // without an undo, such as the drains, leaves the values to us).
  for (const auto& [id, entry] : table_) {
    if (entry.code == code) return id;
    const game::ActionSet* actions = ActionsOf(entry.code);
    const bool undoes = actions != nullptr && actions->stop != nullptr;
    if (undoes && SameOrGrouped(code, entry.code)) return id;
  }
  return 0;
}

void EffectEngine::UndoUntimedHolds() {
  const auto holds = std::exchange(untimed_, {});
  for (const auto& [code, count] : holds) {
    for (std::int32_t i = 0; i < count; ++i) Undo(code);
  }
}

std::size_t EffectEngine::EndRunning(EffectService& service) {
  const std::size_t ended = table_.size();
  for (const auto& [id, entry] : table_) FinishTimedEffect(id, entry, service::kStatusSuccess, &service);
  table_.clear();
  // Untimed starts too: nothing a viewer started stays on.
  UndoUntimedHolds();
  return ended;
}

void EffectEngine::EndEverything(EffectService& service) {
  const bool anything = !table_.empty() || !untimed_.empty() || !pending_.empty();
  for (const auto& [id, entry] : table_) {
    Logger::log(support::kInfo, "timed %u (%s): ended by the unload", id, entry.code.c_str());
  }
  const std::size_t ended = EndRunning(service);
  // The last chance: dead or not, a player within reach takes the writes.
  TryPendingRestores();
  if (timerListShown_) {
    overlay_.SetTimers("");
    timerListShown_ = false;
  }
  if (anything) {
    Logger::log(support::kInfo, "unload: %zu timed effects ended, %zu undos still wait", ended, pending_.size());
  }
  // The undo journal names the values the save keeps; the movement speed is
  // not kept and nothing puts it back before the game restarts.
  std::set<std::string_view> unkept;
  for (const std::string& code : pending_) {
    if (KindOf(code) == EffectKind::kSpeedStep || (ConflictMask(code) & group::kMovement) != 0) unkept.insert(code);
  }
  std::string speed;
  for (const std::string_view code : unkept) {
    if (!speed.empty()) speed += ", ";
    speed += code;
  }
  if (!speed.empty()) {
    Logger::log(support::kWarn,
                "unload: the player was out of reach; the movement speed that %s changed stays until the game "
                "restarts",
                speed.c_str());
  }
}

std::int32_t EffectEngine::OutstandingSteps(std::string_view code) const {
  auto it = steps_.find(code);
  return it != steps_.end() ? it->second : 0;
}

std::int32_t EffectEngine::UntimedHolds(std::string_view code) const {
  auto it = untimed_.find(code);
  return it != untimed_.end() ? it->second : 0;
}

void EffectEngine::StepTakenBack(std::string_view code) {
  auto it = steps_.find(code);
  if (it == steps_.end()) return;
  if (--it->second <= 0) steps_.erase(it);
}

void EffectEngine::RememberEnded(std::uint32_t id, const std::string& code) {
  if (ended_.insert_or_assign(id, code).second) endedOrder_.push_back(id);
  while (endedOrder_.size() > kEndedRemembered) {
    ended_.erase(endedOrder_.front());
    endedOrder_.pop_front();
  }
}

void EffectEngine::ForgetEnded(std::uint32_t id) {
  if (ended_.erase(id) != 0) std::erase(endedOrder_, id);
}

bool EffectEngine::EndedWith(std::uint32_t id, std::string_view code) const {
  auto it = ended_.find(id);
  return it != ended_.end() && it->second == code;
}

}  // namespace effects
