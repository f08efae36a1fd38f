#include "testbed/overlay_command.hpp"

namespace testbed {

Command OverlayCommand() {
  // help and the usage error list only what this build can do.
  static const std::string usage = OverlayPaintReadable() ? "overlay [lines|save FILE]" : "overlay";
  return Command{"overlay", usage, [](const Args& args) -> Reply {
                   if (args.empty()) {
                     auto view = FindOverlayView();
                     if (!view) return Ok("none");
                     return Ok("visible=" + std::to_string(view->visible ? 1 : 0) + " x=" + std::to_string(view->x) +
                               " y=" + std::to_string(view->y) + " size=" + std::to_string(view->width) + "x" +
                               std::to_string(view->height) + " topmost=" + std::to_string(view->topmost ? 1 : 0) +
                               " alpha=" + std::to_string(view->alpha));
                   }
                   if (args.size() == 1 && args[0] == "lines") return OverlayLinesReply();
                   if (args.size() == 2 && args[0] == "save") return SaveOverlayPicture(args[1]);
                   return Error("usage: " + usage);
                 }};
}

}  // namespace testbed
