#pragma once
// Linux only: what a game process would offer on Windows, filled by the host
// (the testbed, or a test). The bridge never includes this header.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host_window.hpp"

namespace platform::standin {

// Paths as UTF-8 file-system paths.
void SetExecutablePath(const std::string& path);
void SetModulePath(const std::string& path);
// The game's folder as the game names it ("C:\\Game") and where it lies on
// this machine: the bridge's file calls on paths under it reach that folder.
void SetGameFolder(const std::u16string& gameForm, const std::string& onDisk);
// The game's current folder, in the game's form ("C:\\Game"); "C:\\" unless set.
void SetCurrentFolder(const std::u16string& folder);
// The game's main executable image: the base of a PE image that the host has
// mapped (MZ and PE headers, then its sections); nullptr for none.
void SetMainModule(const void* base);

// A top-level window. (x, y) is the screen position of the client area's
// top-left corner; the window has no frame.
struct Window {
  std::uint32_t processId = 0;
  bool visible = true;
  bool minimized = false;
  std::string className = "MorvaneWindow";
  std::int32_t x = 0, y = 0;
  std::int32_t clientWidth = 800, clientHeight = 600;
  bool topmost = false;       // in the always-on-top band
  std::uint8_t alpha = 255;   // whole-window opacity
  bool clickThrough = false;  // mouse input passes through
};

WindowHandle AddWindow(const Window& window);
void RemoveWindow(WindowHandle window);
// Replaces the window's description; false for an unknown handle.
bool UpdateWindow(WindowHandle window, const Window& description);
[[nodiscard]] bool GetWindow(WindowHandle window, Window& description);
// The first window (in creation order) of that class; nullptr when none.
[[nodiscard]] WindowHandle FindWindowOfClass(const std::string& className);
// While refused, new windows cannot be created (as if the system had no room).
void RefuseNewWindows(bool refused);
[[nodiscard]] bool NewWindowsRefused();
// While set, starting a thread of that name fails (as if the system had no
// room); empty: every thread starts.
void RefuseThread(const std::string& name);
[[nodiscard]] bool ThreadRefused(const char* name);
// The other modules the process has loaded (file-system paths), as the
// system's module list would name them.
void SetLoadedModules(std::vector<std::string> paths);
// While refused, the library cannot keep its own image in memory (as when the
// loader will not take another reference during an unload).
void RefuseModuleHold(bool refused);

// The primary screen (1920 by 1080 unless set).
void SetScreenSize(std::int32_t width, std::int32_t height);
[[nodiscard]] std::int32_t ScreenWidth();
[[nodiscard]] std::int32_t ScreenHeight();

// An image, row-major, each pixel 0x00BBGGRR like the window system's colours.
struct Picture {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  [[nodiscard]] std::uint32_t At(std::int32_t x, std::int32_t y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};
// One text drawn by a paint, as drawn (after any cut), with its colour and box.
struct PaintedText {
  std::string text;
  std::uint32_t colour = 0;
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
// What a window's last paint produced.
struct Painting {
  Picture picture;
  std::vector<PaintedText> texts;
  std::uint64_t count = 0;  // paints so far
};
void SetLastPainting(WindowHandle window, Painting painting);
// False when the window has never been painted.
[[nodiscard]] bool LastPainting(WindowHandle window, Painting& painting);

// The picture as a PNG file (8-bit RGB).
[[nodiscard]] std::string EncodePng(const Picture& picture);
bool SavePng(const Picture& picture, const std::string& path);

// The keyboard: a key (Windows virtual-key code) stays down until set up again.
void SetKeyDown(int virtualKey, bool down);
// Reads a key's state the way a poll does, and counts the read.
[[nodiscard]] bool ReadKey(int virtualKey);
// How many times the key's state has been read so far.
[[nodiscard]] std::uint64_t KeyReadCount(int virtualKey);

// Back to an empty host: no paths, no main module, no loaded modules, no windows, no keys down, default
// screen, nothing refused.
void Reset();

}  // namespace platform::standin
