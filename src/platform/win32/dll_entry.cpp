// The library's entry point: attach starts the bridge, detach stops it.
#include <windows.h>

#include "core/bridge.hpp"
#include "platform/memory.hpp"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      core::BridgeAttach(instance);
      break;
    case DLL_PROCESS_DETACH:
      // A non-null reserved pointer means the process is ending: its other
      // threads have already been terminated.
      core::BridgeDetach(reserved != nullptr);
      // The fault guard points into this library's code, which is about to go.
      platform::ReleaseMemoryGuard();
      break;
    default:
      break;
  }
  return TRUE;
}
