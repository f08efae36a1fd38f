#pragma once
// The stand-in game's main window, as the console drives it.
#include <string>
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
  // Puts the client area's top-left corner at (x, y) on the screen.
  virtual void MoveClient(int x, int y) = 0;
  // "visible=0|1 minimized=0|1 client=WxH origin=X,Y"
  [[nodiscard]] virtual std::string Describe() const = 0;
};

// "window hide|show|minimize|resize W H|move X Y|info"
[[nodiscard]] Command WindowCommand(GameWindow& window);

}  // namespace testbed
