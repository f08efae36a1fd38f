#pragma once
// The status overlay's thread. What it shows lives in the bridge's
// OverlayModel, which the rest of the bridge writes.
#include <cstdint>

#include "overlay/overlay_model.hpp"

namespace overlay {

// Link state words for OverlayModel::SetLinkState.
inline constexpr std::int32_t kLinkDown = 0;
inline constexpr std::int32_t kLinkUpGameNotReady = 1;
inline constexpr std::int32_t kLinkUpGameReady = 2;

// Starts the overlay's thread (detached) over model when the "Overlay" setting
// is on; does nothing otherwise. Throws std::system_error when the thread
// cannot be made. model outlives the thread.
void StartOverlay(OverlayModel& model);
// Closes the overlay's window; its thread ends within one timer period.
void StopOverlay(OverlayModel& model);

// The model's entries in the mode the settings ask for, at the tick count now.
void PushOverlayEntry(OverlayModel& model, const char* status, const std::string& text);

}  // namespace overlay
