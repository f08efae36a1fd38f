#pragma once
// Names the calling thread, so that a debugger attached to the game shows
// whose threads they are ("sb-worker", ...). Best effort: where the system
// cannot name threads, nothing happens.

namespace platform {

// At most 15 characters are kept on Linux.
void NameCurrentThread(const char* name);

}  // namespace platform
