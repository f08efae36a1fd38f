#pragma once
// The status overlay and its hotkeys, as the rest of the bridge sees them.
#include <cstdint>
#include <string>

namespace overlay {

// Link state words for SetOverlayState.
inline constexpr std::int32_t kLinkDown = 0;
inline constexpr std::int32_t kLinkUpGameNotReady = 1;
inline constexpr std::int32_t kLinkUpGameReady = 2;

// Starts the overlay's thread (detached) when the "Overlay" setting is on; does
// nothing otherwise. Throws std::system_error when the thread cannot be made.
void StartOverlay();
// Closes the overlay's window; its thread ends within one timer period.
void StopOverlay();
// One recent effect event; status "start", "fail", "end", "queued", "warn" or
// none. In normal mode "fail" and "queued" entries are not shown; "warn" (in the
// colour of a failure) always is.
void PushOverlayEntry(const char* status, const std::string& text);
void SetOverlayState(std::int32_t linkState);
// nullptr counts as empty.
void SetOverlayStatusText(const char* text);
// One line per running timed effect, each ending in "\n"; empty when none runs.
void SetOverlayTimers(const std::string& timers);
// True once per accepted F9 press; taking it clears it.
bool TakeReconnectRequest();
// Raises the reconnect request (the F9 key, or a host standing in for it).
void RequestReconnect();

}  // namespace overlay
