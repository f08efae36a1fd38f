#pragma once
// The overlay's own window: a layered, topmost, click-through tool window that
// never takes the focus, with numbered timers and a painter. On Windows a real
// window; on Linux a window model in the stand-in, painted into a picture.
#include <cstdint>
#include <string_view>

#include "platform/host_window.hpp"

namespace platform {

// 0x00BBGGRR, as the window system takes colours.
using ColorRef = std::uint32_t;

// Pixel rectangle; right and bottom are exclusive.
struct PixelRect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// What one paint draws with. The text font is the overlay's fixed-pitch one.
class OverlayCanvas {
 public:
  virtual ~OverlayCanvas() = default;
  virtual void FillRect(const PixelRect& rect, ColorRef colour) = 0;
  // A filled ellipse inside rect, without an outline.
  virtual void FillEllipse(const PixelRect& rect, ColorRef colour) = 0;
  // One line of UTF-8 text, right-aligned in rect and clipped to it, drawn as
  // it is ("&" stays "&"), cut with an ellipsis at the end when too long.
  virtual void DrawTextRight(const PixelRect& rect, ColorRef colour, std::string_view utf8) = 0;
};

// The window procedure's work, called on the thread that runs the message loop.
struct OverlayWindowHandlers {
  void* context = nullptr;
  void (*paint)(void* context, OverlayCanvas& canvas, std::int32_t width, std::int32_t height) = nullptr;
  void (*timer)(void* context, std::uint32_t timerId) = nullptr;
};

// Registers the window class (with the process's main module); false on failure.
[[nodiscard]] bool RegisterOverlayClass(const char* className);
// Creates the hidden window: no-activate, layered, tool window, transparent to
// the mouse, topmost, popup, no title, no parent. nullptr on failure. The
// handlers must outlive the window.
[[nodiscard]] WindowHandle CreateOverlayWindow(const char* className, std::int32_t x, std::int32_t y,
                                               std::int32_t width, std::int32_t height,
                                               const OverlayWindowHandlers* handlers);
// Whole-window opacity, 0 to 255, no colour key.
void SetOverlayAlpha(WindowHandle window, std::uint8_t alpha);
// Shows without activating, or hides.
void ShowOverlayWindow(WindowHandle window, bool shown);
bool StartOverlayTimer(WindowHandle window, std::uint32_t timerId, std::uint32_t intervalMs);
// Size (and, when move is set, position) in the topmost band, without activating.
void PlaceOverlayWindow(WindowHandle window, bool move, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height);
// Marks the whole window for a repaint, without erasing.
void RepaintOverlayWindow(WindowHandle window);
// Runs the calling thread's message loop until it ends (on Linux: until the
// window has been removed from the stand-in).
void RunOverlayMessageLoop(WindowHandle window);
// Destroys the window from the thread that made it; its message loop ends.
void DestroyOverlayWindow(WindowHandle window);
// Unregisters the class, so that the process keeps no window procedure of
// ours once the library is gone (and a later load can register it again).
void UnregisterOverlayClass(const char* className);
[[nodiscard]] std::int32_t PrimaryScreenWidth();

}  // namespace platform
