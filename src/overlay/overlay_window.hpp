#pragma once
// The overlay thread's work: makes the window, and on its timers lays it out
// over the game's client area and polls F8 and F9; paints the model's lines.
#include <atomic>
#include <cstdint>

#include "overlay/overlay_model.hpp"
#include "platform/layered_window.hpp"

namespace overlay {

inline constexpr const char* kWindowClass = "mv_sb_overlay";
inline constexpr std::uint8_t kWindowAlpha = 215;
inline constexpr std::uint32_t kLayoutTimer = 1;
inline constexpr std::uint32_t kHotkeyTimer = 2;
inline constexpr std::uint32_t kLayoutIntervalMs = 200;
inline constexpr std::uint32_t kHotkeyIntervalMs = 50;

// Where the game's client area lies on the screen.
struct GameClient {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};
// The first visible top-level window of this process, other than the overlay,
// with a client area of at least 320 by 240.
[[nodiscard]] bool FindGameClient(platform::WindowHandle overlayWindow, GameClient& client);

class OverlayWindow {
 public:
  using TickSource = std::uint64_t (*)();
  using ModeSource = bool (*)();  // true in debug mode, read at each use

  OverlayWindow(OverlayModel& model, TickSource ticks, ModeSource debugMode);

  // Registers the class, makes the window (top right of the primary screen),
  // sets its opacity, shows it and starts both timers. False when the class
  // or the window cannot be made: then there is no overlay.
  bool Create();
  // Runs the message loop until it ends: once the model asks for the close,
  // the next timer destroys the window and the class is unregistered.
  void RunLoop();

  void OnTimer(std::uint32_t timerId);
  void Layout();
  void PollHotkeys();
  void Paint(platform::OverlayCanvas& canvas, std::int32_t width, std::int32_t height);

  [[nodiscard]] platform::WindowHandle window() const { return window_.load(); }
  [[nodiscard]] const HotkeyState& hotkeys() const { return hotkeys_; }

 private:
  OverlayModel& model_;
  TickSource ticks_;
  ModeSource debugMode_;
  std::atomic<platform::WindowHandle> window_{nullptr};
  HotkeyState hotkeys_;
  platform::OverlayWindowHandlers handlers_;
};

}  // namespace overlay
