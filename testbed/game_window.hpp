#pragma once
// The stand-in game's main window, as the console drives it.
#include <vector>

#include "testbed/console.hpp"

namespace testbed {

class GameWindow {
 public:
  virtual ~GameWindow() = default;
  virtual void Hide() = 0;
  virtual void Show() = 0;  // also restores a minimised window
  virtual void Minimize() = 0;
  virtual void ResizeClient(int width, int height) = 0;
};

// "window hide|show|minimize|resize W H"
[[nodiscard]] Command WindowCommand(GameWindow& window);

}  // namespace testbed
