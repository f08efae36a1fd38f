// Any bytes as Stormbell.ini: never a crash, and the settings stay within what
// they can be (a pack name is never empty and holds no line break).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/bridge_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  support::BridgeConfig config;
  config.apply(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string& pack = config.packName();
  if (pack.empty() || pack.find('\n') != std::string::npos) std::abort();
  // Reading the same text again changes nothing.
  support::BridgeConfig again = config;
  again.apply(std::string_view(reinterpret_cast<const char*>(data), size));
  if (again.packName() != pack || again.undoJournal() != config.undoJournal() ||
      again.overlayEnabled() != config.overlayEnabled() || again.overlayDebug() != config.overlayDebug()) {
    std::abort();
  }
  return 0;
}
