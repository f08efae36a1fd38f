// The library's entry point: attach starts the bridge, detach stops it.
#include <windows.h>

#include "core/bridge.hpp"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      DisableThreadLibraryCalls(instance);
      core::BridgeAttach(instance);
      break;
    case DLL_PROCESS_DETACH:
      // A non-null reserved pointer means the process is ending: its other
      // threads have already been terminated. A null one: FreeLibrary while
      // the game runs on, and the library's code is about to go.
      core::BridgeDetach(reserved != nullptr);
      break;
    default:
      break;
  }
  return TRUE;
}
