#pragma once
// What the stream's page shows, kept for the feed's thread: the running timed
// effects, the effect events of the last 12 seconds, the link and the game
// state. The worker hands in a picture each cycle and each event as it
// happens; the board turns changes into numbered events that every page
// connected to the feed receives in order. Short critical sections only: the
// worker never waits on a page. Everything it keeps is bounded: names by
// bytes, the recent list by count and age, the kept events by count and bytes.
#include <cstdint>
#include <cstddef>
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
  bool stopped = false;             // the bridge is being unloaded: nothing runs any more
};

class FeedBoard {
 public:
  static constexpr std::uint64_t kRecentMs = 12000;
  static constexpr std::size_t kMaxRecent = 32;
  static constexpr std::size_t kKeptEvents = 256;
  // More changes than this in one picture come as one "state" event.
  static constexpr std::size_t kMaxChangeEvents = 8;
  static constexpr std::size_t kKeptEventBytes = 256 * 1024;
  // A code, label or viewer name is kept up to this many bytes, a recent
  // entry's text up to kMaxRecentTextBytes; longer ones end in "\u2026".
  static constexpr std::size_t kMaxNameBytes = 256;
  static constexpr std::size_t kMaxRecentTextBytes = 512;

  // The cycle's picture: a new effect is a "start", one gone an "end", a pause
  // or a resume of one a "pause" or "resume", a change of link or game a "state".
  void Publish(const FeedView& view, std::uint64_t nowMs);
  // The last picture of an unload: nothing runs, and the bridge has stopped.
  void PublishStopped(std::uint64_t nowMs);
  // One effect event as the in-game overlay lists it: status "start", "fail" or "end".
  void PushRecent(const std::string& status, const std::string& text, std::uint64_t nowMs);

  // Everything the page shows, as one JSON object.
  [[nodiscard]] std::string StateJson(std::uint64_t nowMs) const;
  // The events after number `after` as Server-Sent Events frames, appended to
  // out. A reader that fell behind the kept events, or whose events would
  // take more than maxBytes, gets one "state" frame in their place. The
  // number of the last event.
  std::uint64_t EventsAfter(std::uint64_t after, std::uint64_t nowMs, std::string& out,
                            std::size_t maxBytes = SIZE_MAX) const;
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

  void PublishLocked(FeedView view, std::uint64_t nowMs);                             // lock held
  void AddEvent(const char* type, const std::string& subject, std::uint64_t nowMs);  // lock held
  [[nodiscard]] std::string StateJsonLocked(std::uint64_t nowMs) const;              // lock held
  void DropOldRecent(std::uint64_t nowMs);                                           // lock held

  mutable std::mutex lock_;
  FeedView view_;
  std::uint64_t viewAtMs_ = 0;
  std::map<std::uint32_t, std::int32_t> totalMs_;  // each running effect's time when first seen
  std::deque<Recent> recent_;
  std::deque<Event> events_;
  std::size_t eventBytes_ = 0;
  std::uint64_t lastEvent_ = 0;
  bool published_ = false;
};

// TEXT as a JSON string with its quotes. Control bytes and the characters that
// mean something in a page (< > &) are written as \uXXXX escapes; bytes that
// are not UTF-8 become U+FFFD.
[[nodiscard]] std::string JsonText(const std::string& text);

// TEXT cut to at most maxBytes bytes, never inside a UTF-8 sequence; a text
// that was cut ends in "\u2026" (within the bound).
[[nodiscard]] std::string CutText(const std::string& text, std::size_t maxBytes);

}  // namespace feed
