// The overlay's thread: its window over the bridge's model, until the bridge stops.
#include "overlay/overlay.hpp"

#include "overlay/overlay_window.hpp"
#include "platform/clock.hpp"
#include "platform/threads.hpp"
#include "support/bridge_config.hpp"

namespace overlay {
namespace {

bool DebugMode() { return support::Config().overlayDebug(); }
std::uint64_t Ticks() { return platform::TickCount64(); }

void OverlayThreadMain(OverlayModel& model) {
  try {
    OverlayWindow window(model, Ticks, DebugMode);
    if (window.Create()) window.RunLoop();
  } catch (...) {
    // No overlay then; the bridge goes on writing the model.
  }
}

}  // namespace

void StartOverlay(OverlayModel& model) {
  if (!support::Config().overlayEnabled()) return;
  platform::StartThread("sb-overlay", [&model] { OverlayThreadMain(model); });
}

void StopOverlay(OverlayModel& model) { model.RequestClose(); }

void PushOverlayEntry(OverlayModel& model, const char* status, const std::string& text) {
  model.PushEntry(status, text, DebugMode(), platform::TickCount64());
}

}  // namespace overlay
