#pragma once
// What the stream's page shows, kept for the feed's thread: the running timed
// effects, the effect events of the last 12 seconds, the link and the game
// state. The worker hands in a picture each cycle and each event as it
// happens; the board turns changes into numbered events that every page
// connected to the feed receives in order. Short critical sections only: the
// worker never waits on a page.
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace feed {

struct FeedEffect {
  std::uint32_t id = 0;
  std::string code;
  std::string label;
  std::string viewer;
  std::int32_t remainingMs = 0;
  bool paused = false;
};

// One worker cycle's picture.
struct FeedView {
  std::vector<FeedEffect> running;  // in id order
  bool linked = false;
  std::string gameState;            // the published state's name
};

class FeedBoard {
 public:
  static constexpr std::uint64_t kRecentMs = 12000;
  static constexpr std::size_t kMaxRecent = 32;
  static constexpr std::size_t kKeptEvents = 256;

  // The cycle's picture: a new effect is a "start", one gone an "end", a pause
  // or a resume of one a "pause" or "resume", a change of link or game a "state".
  void Publish(const FeedView& view, std::uint64_t nowMs);
  // One effect event as the in-game overlay lists it: status "start", "fail" or "end".
  void PushRecent(const std::string& status, const std::string& text, std::uint64_t nowMs);

  // Everything the page shows, as one JSON object.
  [[nodiscard]] std::string StateJson(std::uint64_t nowMs) const;
  // The events after number `after` as Server-Sent Events frames, appended to
  // out; a reader that fell behind the kept events gets one "state" frame in
  // their place. The number of the last event.
  std::uint64_t EventsAfter(std::uint64_t after, std::uint64_t nowMs, std::string& out) const;
  [[nodiscard]] std::uint64_t LastEvent() const;

 private:
  struct Recent {
    std::string status;
    std::string text;
    std::uint64_t atMs = 0;
  };
  struct Event {
    std::uint64_t number = 0;
    std::string frame;
  };

  void AddEvent(const char* type, const std::string& subject, std::uint64_t nowMs);  // lock held
  [[nodiscard]] std::string StateJsonLocked(std::uint64_t nowMs) const;              // lock held
  void DropOldRecent(std::uint64_t nowMs);                                           // lock held

  mutable std::mutex lock_;
  FeedView view_;
  std::uint64_t viewAtMs_ = 0;
  std::map<std::uint32_t, std::int32_t> totalMs_;  // each running effect's time when first seen
  std::deque<Recent> recent_;
  std::deque<Event> events_;
  std::uint64_t lastEvent_ = 0;
  bool published_ = false;
};

// TEXT as a JSON string with its quotes. Control bytes and the characters that
// mean something in a page (< > &) are written as \uXXXX escapes; bytes that
// are not UTF-8 become U+FFFD.
[[nodiscard]] std::string JsonText(const std::string& text);

}  // namespace feed
