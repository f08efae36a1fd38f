// Keys on Linux: the bridge's hotkey polls read the platform stand-in.
#include "platform/clock.hpp"
#include "platform/standin.hpp"
#include "testbed/key_command.hpp"

namespace testbed {
namespace {

// Longest wait for the polls to see a change; nobody polls when the overlay is off.
constexpr std::uint64_t kPollWaitMs = 1000;

// Waits until the key has been read `reads` more times (and minMs has passed),
// or until the wait gives up.
void WaitForReads(int virtualKey, std::uint64_t reads, std::uint64_t minMs) {
  std::uint64_t start = platform::TickCount64();
  std::uint64_t first = platform::standin::KeyReadCount(virtualKey);
  for (;;) {
    std::uint64_t elapsed = platform::TickCount64() - start;
    bool seen = platform::standin::KeyReadCount(virtualKey) - first >= reads;
    if ((seen && elapsed >= minMs) || elapsed >= minMs + kPollWaitMs) return;
    platform::SleepMs(5);
  }
}

}  // namespace

bool PressKey(int virtualKey, unsigned holdMs, std::string&) {
  // Down until two polls have seen it (the press, then the key held) and the
  // hold time has passed; then up until a poll has seen the release, so that
  // the next press is a press of its own.
  platform::standin::SetKeyDown(virtualKey, true);
  WaitForReads(virtualKey, 2, holdMs);
  platform::standin::SetKeyDown(virtualKey, false);
  WaitForReads(virtualKey, 1, 0);
  return true;
}

}  // namespace testbed
