#pragma once
// The status overlay and its hotkeys, as the rest of the bridge sees them.

namespace overlay {

// Starts the overlay's thread when the "Overlay" setting is on.
void StartOverlay();
// True once per accepted F9 press; taking it clears it.
bool TakeReconnectRequest();
// Raises the reconnect request (the F9 key, or a host standing in for it).
void RequestReconnect();

}  // namespace overlay
