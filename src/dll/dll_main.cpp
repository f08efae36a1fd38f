// The library's entry points, called by the system's loader: attach starts the
// bridge, detach stops it. Only the windows library has them.
//
// The loader enters through MorvaneDllEntry (the link's entry point), which
// hands every call to the C runtime's own entry (which sets the runtime up,
// calls DllMain and, at a detach, tears the runtime down), except an unload
// after which the image stays in memory (for the save hooks): then the bridge
// stops, but the runtime stays as it is. Its teardown would run the static
// destructors of the runtime and the standard library, and the kept code (the
// hooks) and a later attach of the same image (which the loader then makes
// without setting the runtime up again) would run on what they destroyed.
#include "core/bridge.hpp"
#include "platform/threads.hpp"

namespace {

// The loader's reasons for calling.
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;

}  // namespace

// The C runtime's entry point (the one the link would choose by itself).
extern "C" int __stdcall DllMainCRTStartup(void* module, unsigned long reason, void* reserved);

// The loader's signature: (module, reason, reserved), TRUE to go on.
extern "C" int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
  switch (reason) {
    case kProcessAttach:
      platform::StopThreadNotifications(module);
      core::BridgeAttach(module);
      break;
    case kProcessDetach:
      // A non-null reserved pointer means the process is ending: its other
      // threads have already been terminated. (An unload while the game runs
      // on is handled by MorvaneDllEntry before the runtime sees it.)
      core::BridgeDetach(reserved != nullptr);
      break;
    default:
      break;
  }
  return 1;
}

extern "C" int __stdcall MorvaneDllEntry(void* module, unsigned long reason, void* reserved) {
  if (reason == kProcessDetach && reserved == nullptr) {
    // FreeLibrary while the game runs on.
    if (core::BridgeDetach(false)) return 1;  // the image stays: so does its runtime
    // The image goes: the runtime tears itself down (DllMain finds no bridge left).
  }
  return DllMainCRTStartup(module, reason, reserved);
}
