/*
 * Turns successive pictures of the running effects into numbered event frames and keeps a bounded
 * backlog of them for readers that catch up at their own pace. Publish and PublishStopped compare
 * the new picture with the stored one, replace it, then queue the differences; PushRecent adds a
 * short-lived text entry and queues its event. A frame embeds the state rendered at that moment,
 * so a reader that skipped frames can still redraw from the latest one. One mutex guards the
 * picture, recent list, totals and backlog, and the methods ending in Locked, AddEvent and
 * DropOldRecent expect it held.
 */
#include "feed/feed_board.hpp"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/utf8.hpp"

namespace feed {
namespace {

// The times are parameters rather than taken from the effect because callers differ: an end event
// passes 0, and a state passes the time left after ageing.
std::string EffectJson(const FeedEffect& effect, std::int32_t remainingMs, std::int32_t totalMs) {
  return "{\"id\":" + std::to_string(effect.id) + ",\"code\":" + JsonText(effect.code) +
         ",\"label\":" + JsonText(effect.label) + ",\"viewer\":" + JsonText(effect.viewer) +
         ",\"remainingMs\":" + std::to_string(remainingMs) + ",\"totalMs\":" + std::to_string(totalMs) +
         ",\"paused\":" + (effect.paused ? "true" : "false") + "}";
}

FeedEffect Capped(const FeedEffect& effect) {
  FeedEffect out = effect;
  out.code = CutText(effect.code, FeedBoard::kMaxNameBytes);
  out.label = CutText(effect.label, FeedBoard::kMaxNameBytes);
  out.viewer = CutText(effect.viewer, FeedBoard::kMaxNameBytes);
  return out;
}

}  // namespace

// The ellipsis takes 3 bytes, so a limit of 256 leaves 253 for text. A two-byte character starting
// at 252 would end at 254, so the cut stays at 252 and the result is 255 bytes. A malformed byte
// counts as length 1, which keeps the loop advancing.
std::string CutText(const std::string& text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  static constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
  if (maxBytes < kEllipsis.size()) return {};
  const std::size_t room = maxBytes - kEllipsis.size();
  std::size_t end = 0;
  while (end < room) {
    const platform::utf8::Sequence sequence = platform::utf8::DecodeAt(text, end);
    const std::size_t length = sequence.wellFormed ? sequence.length : 1;
    if (end + length > room) break;
    end += length;
  }
  return text.substr(0, end) + std::string(kEllipsis);
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  for (std::size_t at = 0; at < text.size();) {
    const char c = text[at];
    // Plain ASCII, the most of any name, is copied as it is.
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F && c != '"' && c != '\\' &&
        c != '<' && c != '>' && c != '&') {
      out.push_back(c);
      ++at;
      continue;
    }
    // Reached by non-ASCII bytes and by the ASCII characters that need an escape. A malformed
    // sequence advances one byte only, so a valid character right after it is still decoded.
    const platform::utf8::Sequence sequence = platform::utf8::DecodeAt(text, at);
    if (!sequence.wellFormed) {
      out += "\\ufffd";
      ++at;
      continue;
    }
    if (sequence.length > 1) {
      out.append(text, at, sequence.length);
      at += sequence.length;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += escape;
        } else {
          out.push_back(c);
        }
    }
    ++at;
  }
  return out + "\"";
}

void FeedBoard::Publish(const FeedView& view, std::uint64_t nowMs) {
  // Copied and cut before the lock is taken, so string work on long names doesn't hold up readers.
  FeedView capped{{}, view.linked, view.gameState, view.stopped};
  capped.running.reserve(view.running.size());
  for (const FeedEffect& effect : view.running) capped.running.push_back(Capped(effect));
  capped.gameState = CutText(capped.gameState, kMaxNameBytes);
  std::lock_guard guard(lock_);
  PublishLocked(std::move(capped), nowMs);
}

void FeedBoard::PublishStopped(std::uint64_t nowMs) {
  std::lock_guard guard(lock_);
  // With no running effects in the new picture, the comparison reports the remaining ones as
  // ended; link and game state carry over.
  FeedView last{{}, view_.linked, view_.gameState, true};
  PublishLocked(std::move(last), nowMs);
}

void FeedBoard::PublishLocked(FeedView view, std::uint64_t nowMs) {
  auto byId = [](const FeedView& picture) {
    std::map<std::uint32_t, const FeedEffect*> effects;
    for (const FeedEffect& effect : picture.running) effects[effect.id] = &effect;
    return effects;
  };
  // Both maps point into the two pictures, so they may be used only until view_ is replaced below.
  const auto before = byId(view_);
  const auto after = byId(view);
  std::vector<std::pair<const char*, std::string>> changes;
  for (const FeedEffect& effect : view.running) {
    auto it = before.find(effect.id);
    const char* type = nullptr;
    // An id that returns with another code counts as a new effect. If id 7 changes from A to B, a
    // start for B is queued and then an end for A, and the total kept under 7 is B's.
    if (it == before.end() || it->second->code != effect.code) {
      // At least 1, so the total stays positive even when an effect is first seen with no time
      // left.
      totalMs_[effect.id] = std::max<std::int32_t>(effect.remainingMs, 1);
      type = "start";
    } else if (it->second->paused != effect.paused) {
      type = effect.paused ? "pause" : "resume";
    }
    if (type != nullptr) changes.emplace_back(type, EffectJson(effect, effect.remainingMs, totalMs_[effect.id]));
  }
  for (const FeedEffect& effect : view_.running) {
    auto it = after.find(effect.id);
    if (it != after.end() && it->second->code == effect.code) continue;
    changes.emplace_back("end", EffectJson(effect, 0, totalMs_[effect.id]));
    if (it == after.end()) totalMs_.erase(effect.id);
  }
  const bool stateChanged = !published_ || view.linked != view_.linked || view.gameState != view_.gameState ||
                            view.stopped != view_.stopped;
  // Must precede AddEvent, which renders view_ into the frame; otherwise a start event would carry
  // a state without its effect.
  view_ = std::move(view);
  viewAtMs_ = nowMs;
  published_ = true;
  // Each event carries the whole picture: a burst (a loading screen with many
  // effects, a stop-all) comes as one picture rather than one per change.
  if (changes.size() > kMaxChangeEvents) {
    AddEvent("state", "null", nowMs);
    return;
  }
  for (const auto& [type, subject] : changes) AddEvent(type, subject, nowMs);
  if (stateChanged) AddEvent("state", "null", nowMs);
}

void FeedBoard::PushRecent(const std::string& status, const std::string& text, std::uint64_t nowMs) {
  std::string kept = CutText(text, kMaxRecentTextBytes);
  std::lock_guard guard(lock_);
  recent_.push_back({CutText(status, 16), kept, nowMs});
  while (recent_.size() > kMaxRecent) recent_.pop_front();
  DropOldRecent(nowMs);
  // The entry just pushed has age 0, so the pruning above leaves it and back() is valid.
  AddEvent("recent", "{\"status\":" + JsonText(recent_.back().status) + ",\"text\":" + JsonText(kept) + "}", nowMs);
}

void FeedBoard::DropOldRecent(std::uint64_t nowMs) {
  while (!recent_.empty() && nowMs - recent_.front().atMs >= kRecentMs) recent_.pop_front();
}

void FeedBoard::AddEvent(const char* type, const std::string& subject, std::uint64_t nowMs) {
  ++lastEvent_;
  // Each event carries the whole picture after it: a page only ever renders one.
  std::string frame = "id: " + std::to_string(lastEvent_) + "\nevent: " + type + "\ndata: {\"type\":\"" + type +
                      "\",\"subject\":" + subject + ",\"state\":" + StateJsonLocked(nowMs) + "}\n\n";
  eventBytes_ += frame.size();
  events_.push_back({lastEvent_, std::move(frame)});
  // The newest frame stays even if it alone exceeds the byte limit, so the latest change can still
  // be delivered.
  while (events_.size() > kKeptEvents || (eventBytes_ > kKeptEventBytes && events_.size() > 1)) {
    eventBytes_ -= events_.front().frame.size();
    events_.pop_front();
  }
}

std::string FeedBoard::StateJson(std::uint64_t nowMs) const {
  std::lock_guard guard(lock_);
  return StateJsonLocked(nowMs);
}

std::string FeedBoard::StateJsonLocked(std::uint64_t nowMs) const {
  // A caller's time may be earlier than the picture's; the unsigned difference would then wrap, so
  // it counts as 0.
  const auto since = static_cast<std::int64_t>(nowMs >= viewAtMs_ ? nowMs - viewAtMs_ : 0);
  std::string out = std::string("{\"bridge\":\"") + (view_.stopped ? "stopped" : "running") + "\",\"link\":\"" +
                    (view_.linked ? "connected" : "disconnected") + "\",\"game\":" + JsonText(view_.gameState.empty() ? "Unknown" : view_.gameState) +
                    ",\"running\":[";
  bool first = true;
  for (const FeedEffect& effect : view_.running) {
    // Ages the time since the picture was taken: 30000 ms published at 1000 and asked for at 1400
    // gives 29600. Paused effects keep their value.
    const std::int64_t left = effect.paused ? effect.remainingMs : std::max<std::int64_t>(0, effect.remainingMs - since);
    const auto total = totalMs_.find(effect.id);
    out += (first ? "" : ",") + EffectJson(effect, static_cast<std::int32_t>(left),
                                           total != totalMs_.end() ? total->second : effect.remainingMs);
    first = false;
  }
  out += "],\"recent\":[";
  first = true;
  for (const Recent& r : recent_) {
    // This method is const, so expired entries are skipped here and left for the next PushRecent
    // to remove.
    if (nowMs - r.atMs >= kRecentMs) continue;
    out += std::string(first ? "" : ",") + "{\"status\":" + JsonText(r.status) + ",\"text\":" + JsonText(r.text) +
           ",\"ageMs\":" + std::to_string(nowMs - r.atMs) + "}";
    first = false;
  }
  return out + "]}";
}

std::uint64_t FeedBoard::EventsAfter(std::uint64_t after, std::uint64_t nowMs, std::string& out,
                                     std::size_t maxBytes) const {
  std::lock_guard guard(lock_);
  if (after >= lastEvent_) return lastEvent_;
  // A gap means events were already discarded. With 45 as the oldest kept, a reader at 44 can
  // continue, but one at 43 has missed 44.
  bool burst = events_.empty() || events_.front().number > after + 1;
  std::size_t bytes = 0;
  // Sums from the newest backwards and stops at the reader's position or once the limit is passed,
  // before anything is appended to out.
  for (auto it = events_.rbegin(); !burst && it != events_.rend() && it->number > after; ++it) {
    bytes += it->frame.size();
    burst = bytes > maxBytes;
  }
  if (burst) {
    // Carries the last event's number, so the reader resumes after the events this frame replaces.
    out += "id: " + std::to_string(lastEvent_) + "\nevent: state\ndata: {\"type\":\"state\",\"subject\":null,\"state\":" +
           StateJsonLocked(nowMs) + "}\n\n";
    return lastEvent_;
  }
  for (const Event& event : events_) {
    if (event.number > after) out += event.frame;
  }
  return lastEvent_;
}

std::uint64_t FeedBoard::LastEvent() const {
  std::lock_guard guard(lock_);
  return lastEvent_;
}

}  // namespace feed
