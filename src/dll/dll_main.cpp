// The library's entry point, called by the system's loader: attach starts the
// bridge, detach stops it. Only the windows library has it.
#include "core/bridge.hpp"
#include "platform/threads.hpp"

namespace {

// The loader's reasons for calling.
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;

}  // namespace

// The loader's signature: (module, reason, reserved), TRUE to go on.
extern "C" int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
  switch (reason) {
    case kProcessAttach:
      platform::StopThreadNotifications(module);
      core::BridgeAttach(module);
      break;
    case kProcessDetach:
      // A non-null reserved pointer means the process is ending: its other
      // threads have already been terminated. A null one: FreeLibrary while
      // the game runs on, and the library's code is about to go.
      core::BridgeDetach(reserved != nullptr);
      break;
    default:
      break;
  }
  return 1;
}
