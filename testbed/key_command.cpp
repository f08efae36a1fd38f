#include "testbed/key_command.hpp"

namespace testbed {

Command KeyCommand(KeyPress press) {
  return Command{"key", "key F9", [press = std::move(press)](const Args& args) -> Reply {
                   if (args.size() != 1) return Error("usage: key F9");
                   if (!press) return Error("key presses are not available on this build yet");
                   return press(args[0]);
                 }};
}

}  // namespace testbed
