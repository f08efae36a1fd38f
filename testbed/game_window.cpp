#include "testbed/game_window.hpp"

namespace testbed {

Command WindowCommand(GameWindow& window) {
  return Command{"window", "window hide|show|minimize|resize W H|info", [&window](const Args& args) -> Reply {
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
                   } else {
                     return Error("usage: window hide|show|minimize|resize W H|info");
                   }
                   return Ok();
                 }};
}

}  // namespace testbed
