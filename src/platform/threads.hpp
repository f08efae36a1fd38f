#pragma once
// The bridge's own threads. Each runs detached (nothing ever joins it: the
// process may end while it runs) and is counted from its creation until its
// very last instruction in our code, so that unloading the library can wait
// until no thread of ours can still run code that is about to go away.
#include <cstdint>
#include <functional>

#include "platform/files.hpp"

namespace platform {

// Starts body on a new thread named name (see NameCurrentThread); an exception
// that leaves body ends the thread quietly. Throws std::system_error when the
// system cannot make the thread.
void StartThread(const char* name, std::function<void()> body);

// Threads started by StartThread that have not yet left our code (those still
// waiting to run their first instruction included).
[[nodiscard]] std::int32_t LiveThreads();

// Keeps the library's image in memory until the process ends, an unload under
// way included: for when a thread of ours could not be stopped in time and
// may still run its code. Best effort; nothing happens on Linux, where the
// bridge is linked into its host.
void KeepModuleLoaded(ModuleHandle module);

// For an unload that leaves code of ours in use (the save hooks): the library
// takes a reference to its own image and to every library it imports, so that
// the unload under way leaves them all in memory. False when the image cannot
// be kept. A later attach of the same image gives the references back
// (ReleaseModuleHold), so that the next unload unloads again. Linux: nothing
// to hold (the bridge is linked into its host), true unless the stand-in
// refuses it.
[[nodiscard]] bool HoldModule(ModuleHandle module);
void ReleaseModuleHold();

// The library needs no notice of threads starting and ending (on Windows the
// loader then skips it for them); nothing happens on Linux.
void StopThreadNotifications(ModuleHandle module);

}  // namespace platform
