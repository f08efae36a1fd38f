#include "testbed/bridge_command.hpp"

namespace testbed {

Command BridgeCommand(BridgeLoader loader) {
  return Command{"bridge", "bridge unload|load", [loader = std::move(loader)](const Args& args) -> Reply {
                   if (args.size() != 1 || (args[0] != "unload" && args[0] != "load")) {
                     return Error("usage: bridge unload|load");
                   }
                   const bool unload = args[0] == "unload";
                   std::string failure = unload ? loader.unload() : loader.load();
                   if (!failure.empty()) return Error(failure);
                   return Ok();
                 }};
}

}  // namespace testbed
