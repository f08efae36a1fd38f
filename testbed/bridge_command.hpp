#pragma once
// "bridge unload|load": unloads the bridge while the game runs on, and loads it
// again, as a mod maker trying a fresh build without restarting the game would.
#include <functional>
#include <string>

#include "testbed/console.hpp"

namespace testbed {

// How this build loads and unloads the bridge; each returns "" when done,
// else the reason it could not.
struct BridgeLoader {
  std::function<std::string()> load;
  std::function<std::string()> unload;
};

[[nodiscard]] Command BridgeCommand(BridgeLoader loader);

}  // namespace testbed
