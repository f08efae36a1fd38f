#pragma once
// The service app's port for this test program's sessions: a free port of its
// own on 127.0.0.1, chosen once, so that a stand-in app lingering from another
// test, a test running beside this one or the real app on the default port can
// never take its bridge's connection. The stand-in app listens there and the
// stand-in game's Stormbell.ini names it, unless a test asks for the default.
#include <chrono>

namespace testing_support {

[[nodiscard]] int TestServicePort();
// Another port that nothing on 127.0.0.1 holds now (for a second server).
[[nodiscard]] int FreeLoopbackPort();

// Waits until no socket listens on 127.0.0.1:port any more. A program under
// Wine has ended before Wine's server lets go of its sockets.
bool WaitPortReleased(int port, std::chrono::milliseconds timeout);

}  // namespace testing_support
