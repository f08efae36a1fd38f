#include "testbed/game_window.hpp"

namespace testbed {

Command WindowCommand(GameWindow& window) {
  return Command{"window", "window hide|show|minimize|resize W H|move X Y|info", [&window](const Args& args) -> Reply {
                   if (args.size() == 1 && args[0] == "hide") {
                     window.Hide();
                   } else if (args.size() == 1 && args[0] == "show") {
                     window.Show();
                   } else if (args.size() == 1 && args[0] == "minimize") {
                     window.Minimize();
                   } else if (args.size() == 1 && args[0] == "info") {
                     return Ok(window.Describe());
                   } else if (args.size() == 3 && args[0] == "resize") {
                     long long w = 0, h = 0;
                     if (!ParseInt(args[1], w) || !ParseInt(args[2], h) || w < 0 || h < 0 || w > 16384 || h > 16384) {
                       return Error("resize needs a width and a height in pixels");
                     }
                     window.ResizeClient(static_cast<int>(w), static_cast<int>(h));
                   } else if (args.size() == 3 && args[0] == "move") {
                     long long x = 0, y = 0;
                     if (!ParseInt(args[1], x) || !ParseInt(args[2], y) || x < -16384 || y < -16384 || x > 16384 ||
                         y > 16384) {
                       return Error("move needs a screen position in pixels");
                     }
                     window.MoveClient(static_cast<int>(x), static_cast<int>(y));
                   } else {
                     return Error("usage: window hide|show|minimize|resize W H|move X Y|info");
                   }
                   return Ok();
                 }};
}

}  // namespace testbed
