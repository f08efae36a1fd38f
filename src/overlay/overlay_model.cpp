#include "overlay/overlay_model.hpp"

#include <algorithm>
#include <cstring>

namespace overlay {
namespace {

constexpr const char* kQueued = "queued";

bool IsStatus(const char* status, const char* name) { return status != nullptr && std::strcmp(status, name) == 0; }

std::uint64_t Age(std::uint64_t time, std::uint64_t now) { return now >= time ? now - time : 0; }

}  // namespace

ColorRef EntryColour(const char* status) {
  if (IsStatus(status, "fail") || IsStatus(status, "warn")) return colour::kFailed;
  if (IsStatus(status, "end") || IsStatus(status, kQueued)) return colour::kEndedOrQueued;
  return colour::kStarted;
}

ColorRef DotColour(std::int32_t linkState) {
  switch (linkState) {
    case 1: return colour::kDotNotReady;
    case 2: return colour::kDotReady;
    default: return colour::kDotDown;
  }
}

void OverlayModel::PushEntry(const char* status, const std::string& text, bool debug, std::uint64_t now) {
  if (!debug && (IsStatus(status, "fail") || IsStatus(status, kQueued))) return;
  OverlayEntry entry{text, EntryColour(status), now};
  std::lock_guard guard(lock_);
  entries_.push_back(std::move(entry));
  while (entries_.size() > kMaxEntries) entries_.pop_front();
}

void OverlayModel::SetLinkState(std::int32_t linkState) {
  std::lock_guard guard(lock_);
  linkState_ = linkState;
}

void OverlayModel::SetStatusText(const char* text) {
  std::lock_guard guard(lock_);
  statusText_ = text != nullptr ? text : "";
}

void OverlayModel::SetTimers(const std::string& timers) {
  std::lock_guard guard(lock_);
  timers_ = timers;
}

void OverlayModel::SetBuildNote(const std::string& note) {
  std::lock_guard guard(lock_);
  buildNote_ = note;
}

void OverlayModel::DropExpired(std::uint64_t now) {
  std::erase_if(entries_, [now](const OverlayEntry& e) { return Age(e.time, now) > kEntryLifetimeMs; });
}

std::vector<OverlayLine> OverlayModel::BuildLines(bool debug, std::uint64_t now) {
  std::vector<OverlayLine> lines;
  std::lock_guard guard(lock_);
  if (debug) {
    lines.push_back({statusText_, colour::kStatusText});
    if (!buildNote_.empty()) lines.push_back({buildNote_, colour::kFailed});
  } else {
    lines.push_back({kTitleText, colour::kTitle});
  }
  for (std::size_t start = 0; start < timers_.size();) {
    std::size_t end = timers_.find('\n', start);
    if (end == std::string::npos) end = timers_.size();
    if (end > start) lines.push_back({timers_.substr(start, end - start), colour::kTimers});
    start = end + 1;
  }
  DropExpired(now);
  for (const OverlayEntry& e : entries_) lines.push_back({e.text, e.colour});
  return lines;
}

std::int32_t OverlayModel::LayoutLineCount(std::uint64_t now, bool debug) {
  std::lock_guard guard(lock_);
  DropExpired(now);
  auto count = static_cast<std::int32_t>(entries_.size()) + 1;
  if (debug && !buildNote_.empty()) ++count;
  if (!timers_.empty()) count += static_cast<std::int32_t>(std::count(timers_.begin(), timers_.end(), '\n')) + 1;
  return count;
}

std::int32_t OverlayModel::LinkState() const {
  std::lock_guard guard(lock_);
  return linkState_;
}

std::optional<bool> OverlayModel::PollHotkeys(HotkeyState& keys, bool f8Down, bool f9Down, bool debug,
                                              std::uint64_t now) {
  std::optional<bool> shown;
  if (f8Down && !keys.f8WasDown) {
    keys.visible = !keys.visible;
    shown = keys.visible;
    f8Change_.store(keys.visible ? 1 : 0);
    PushEntry(kQueued, keys.visible ? "overlay shown (F8)" : "overlay hidden (F8)", debug, now);
  }
  // The first press counts once the system has run 5 s (last accepted time 0).
  if (f9Down && !keys.f9WasDown && now >= keys.lastF9 && now - keys.lastF9 > kReconnectSpacingMs) {
    keys.lastF9 = now;
    RequestReconnect();
    PushEntry(kQueued, "reconnecting to Stormbell (F9)", debug, now);
  }
  keys.f8WasDown = f8Down;
  keys.f9WasDown = f9Down;
  return shown;
}

}  // namespace overlay
