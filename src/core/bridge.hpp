#pragma once
// Attach and detach of the library, start and stop of the bridge.
#include "core/bridge_root.hpp"
#include "platform/files.hpp"

namespace core {

// The library was loaded: log, save redirection, a new bridge, its start.
void BridgeAttach(platform::ModuleHandle module);
// The library is being unloaded: the bridge of the last attach stops.
// processExiting: the host is ending and its other threads are already gone.
// True when the library's image stays in memory after this unload (for the
// save hooks, or a thread of ours that did not end).
bool BridgeDetach(bool processExiting);

// Reads the settings, opens the undo journal and starts the bridge's threads.
void StartBridge(BridgeRoot& bridge);
// Logs the shut-down, discards the timed effects (workerQuiet: the worker is
// known not to be inside a cycle's work) and closes the Connector.
void StopBridge(BridgeRoot& bridge, bool workerQuiet);
// Everything an unload or the process's end does to bridge (BridgeDetach's
// work, for a bridge of the caller's own); true when the image stays.
bool DetachBridge(BridgeRoot& bridge, bool processExiting);

}  // namespace core
