#pragma once
// The game-window test: a visible top-level window of this process that is
// minimised or at least 320 by 240, and not the overlay.
#include <cstdint>

#include "platform/host_window.hpp"

namespace core {

struct WindowProbe {
  std::uint32_t processId = 0;
  bool found = false;
};

// Enumeration callback: true to continue, false to stop.
bool FindGameWindow(platform::WindowHandle window, void* probe);

// Enumerates the top-level windows with FindGameWindow.
[[nodiscard]] bool GameWindowPresent();

}  // namespace core
