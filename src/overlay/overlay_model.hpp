#pragma once
// What the overlay shows and how its hotkeys behave, free of any window: the
// shared state behind the overlay lock, the lines to draw, the window height,
// the colours and the F8/F9 edge detection. Every time-driven rule takes the
// tick count as an argument, so tests drive it without sleeping.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace overlay {

// A colour as the window system takes it: 0x00BBGGRR.
using ColorRef = std::uint32_t;
[[nodiscard]] constexpr ColorRef Rgb(unsigned r, unsigned g, unsigned b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

namespace colour {
inline constexpr ColorRef kBackground = Rgb(12, 12, 16);
inline constexpr ColorRef kTitle = Rgb(235, 235, 240);
inline constexpr ColorRef kStatusText = Rgb(140, 235, 140);
inline constexpr ColorRef kTimers = Rgb(255, 255, 255);
inline constexpr ColorRef kFailed = Rgb(225, 110, 95);
inline constexpr ColorRef kEndedOrQueued = Rgb(150, 170, 205);
inline constexpr ColorRef kStarted = Rgb(245, 195, 90);
inline constexpr ColorRef kDotNotReady = Rgb(240, 200, 70);
inline constexpr ColorRef kDotReady = Rgb(90, 220, 110);
inline constexpr ColorRef kDotDown = Rgb(230, 85, 75);
}  // namespace colour

inline constexpr const char* kTitleText = "Stormbell";
inline constexpr const char* kInitialStatusText = "[SB] bridge starting...";
inline constexpr std::size_t kMaxEntries = 6;
inline constexpr std::uint64_t kEntryLifetimeMs = 12000;
inline constexpr std::uint64_t kReconnectSpacingMs = 5000;
inline constexpr std::int32_t kLineHeight = 17;
inline constexpr std::int32_t kHeightPadding = 16;

// Colour of an entry from its status ("fail", "end", "queued", "start" or none).
[[nodiscard]] ColorRef EntryColour(const char* status);
// Colour of the status dot for a link state (0, 1 or 2).
[[nodiscard]] ColorRef DotColour(std::int32_t linkState);
// Window height for a number of lines.
[[nodiscard]] constexpr std::int32_t HeightForLines(std::int32_t count) { return count * kLineHeight + kHeightPadding; }

struct OverlayEntry {
  std::string text;
  ColorRef colour = 0;
  std::uint64_t time = 0;  // tick count when added
};

struct OverlayLine {
  std::string text;
  ColorRef colour = 0;
  bool operator==(const OverlayLine&) const = default;
};

// The overlay thread's own hotkey memory.
struct HotkeyState {
  bool visible = true;
  bool f8WasDown = false;
  bool f9WasDown = false;
  std::uint64_t lastF9 = 0;  // tick count of the last accepted F9
};

class OverlayModel {
 public:
  // In normal mode "fail" and "queued" entries are dropped. At most six stay.
  void PushEntry(const char* status, const std::string& text, bool debug, std::uint64_t now);
  void SetLinkState(std::int32_t linkState);
  void SetStatusText(const char* text);
  void SetTimers(const std::string& timers);
  // A note on the game build, shown in debug mode under the status text;
  // empty for none.
  void SetBuildNote(const std::string& note);

  // First line (title, or the status text in debug mode), in debug mode the
  // build note when there is one, then one line per
  // non-empty timer line, then the entries of the last 12000 ms, oldest first.
  // Older entries are forgotten.
  [[nodiscard]] std::vector<OverlayLine> BuildLines(bool debug, std::uint64_t now);
  // Line count that sizes the window: entries + 1, plus the timer text's line
  // feeds + 1 when it is not empty, plus the build note's line in debug mode.
  // Older entries are forgotten.
  [[nodiscard]] std::int32_t LayoutLineCount(std::uint64_t now, bool debug = false);
  [[nodiscard]] std::int32_t LinkState() const;

  // F8 and F9 as read at one poll. F8 flips the visibility (returned when it
  // changed); an accepted F9 raises the reconnect request. Both leave a
  // "queued" notice.
  std::optional<bool> PollHotkeys(HotkeyState& keys, bool f8Down, bool f9Down, bool debug, std::uint64_t now);

  // The visibility F8 gave since the last look (the worker notes it), once.
  [[nodiscard]] std::optional<bool> TakeF8Change() {
    const int change = f8Change_.exchange(kNoF8Change);
    return change == kNoF8Change ? std::nullopt : std::optional<bool>(change != 0);
  }

  void RequestReconnect() { reconnectRequested_.store(true); }
  // True once per request; taking it clears it.
  bool TakeReconnectRequest() { return reconnectRequested_.exchange(false); }

  // The bridge is stopping: the overlay thread closes its window.
  void RequestClose() { closeRequested_.store(true); }
  [[nodiscard]] bool CloseRequested() const { return closeRequested_.load(); }

 private:
  void DropExpired(std::uint64_t now);  // lock held

  mutable std::mutex lock_;
  std::deque<OverlayEntry> entries_;
  std::string statusText_ = kInitialStatusText;
  std::string timers_;
  std::string buildNote_;
  std::int32_t linkState_ = 0;
  static constexpr int kNoF8Change = -1;
  std::atomic<int> f8Change_{kNoF8Change};
  std::atomic<bool> reconnectRequested_{false};
  std::atomic<bool> closeRequested_{false};
};

}  // namespace overlay
