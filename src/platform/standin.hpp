#pragma once
// Linux only: what a game process would offer on Windows, filled by the host
// (the testbed, or a test). The bridge never includes this header.
#include <cstdint>
#include <string>

#include "platform/host_window.hpp"

namespace platform::standin {

// Paths as UTF-8 file-system paths.
void SetExecutablePath(const std::string& path);
void SetModulePath(const std::string& path);
// The game's main executable image: the base of a PE image that the host has
// mapped (MZ and PE headers, then its sections); nullptr for none.
void SetMainModule(const void* base);

struct Window {
  std::uint32_t processId = 0;
  bool visible = true;
  bool minimized = false;
  std::string className = "MorvaneWindow";
  std::int32_t x = 0, y = 0;
  std::int32_t clientWidth = 800, clientHeight = 600;
};

WindowHandle AddWindow(const Window& window);
void RemoveWindow(WindowHandle window);
// Replaces the window's description; false for an unknown handle.
bool UpdateWindow(WindowHandle window, const Window& description);
[[nodiscard]] bool GetWindow(WindowHandle window, Window& description);

// Back to an empty host: no paths, no main module, no windows.
void Reset();

}  // namespace platform::standin
