#pragma once
// Attach and detach of the library, start and stop of the bridge.
#include "platform/files.hpp"

namespace core {

// The library was loaded: log, save redirection, bridge start.
void BridgeAttach(platform::ModuleHandle module);
// The library is being unloaded. processExiting: the host is ending and its other
// threads are already gone.
void BridgeDetach(bool processExiting);

void StartBridge();
// workerQuiet: the worker is known not to be inside a cycle's work.
void StopBridge(bool workerQuiet);

}  // namespace core
