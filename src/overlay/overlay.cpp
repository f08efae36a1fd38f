// The overlay's process-wide state and thread behind the setters that the
// worker calls.
#include "overlay/overlay.hpp"

#include <atomic>

#include "overlay/overlay_model.hpp"
#include "overlay/overlay_window.hpp"
#include "platform/clock.hpp"
#include "platform/threads.hpp"
#include "support/bridge_config.hpp"

namespace overlay {
namespace {

OverlayModel& Model() {
  static OverlayModel* model = new OverlayModel();  // never destroyed: the overlay thread runs to the process end
  return *model;
}

// Raised when the bridge stops; the overlay thread's next timer closes the window.
std::atomic<bool> g_closing{false};

bool DebugMode() { return support::Config().overlayDebug(); }
bool Closing() { return g_closing.load(); }
std::uint64_t Ticks() { return platform::TickCount64(); }

void OverlayThreadMain() {
  try {
    OverlayWindow window(Model(), Ticks, DebugMode, Closing);
    if (window.Create()) window.RunLoop();
  } catch (...) {
    // No overlay then; the setters keep working on the shared state.
  }
}

}  // namespace

void StartOverlay() {
  if (!support::Config().overlayEnabled()) return;
  g_closing.store(false);
  platform::StartThread("sb-overlay", OverlayThreadMain);
}

void StopOverlay() { g_closing.store(true); }

void PushOverlayEntry(const char* status, const std::string& text) {
  Model().PushEntry(status, text, DebugMode(), platform::TickCount64());
}

void SetOverlayState(std::int32_t linkState) { Model().SetLinkState(linkState); }
void SetOverlayStatusText(const char* text) { Model().SetStatusText(text); }
void SetOverlayTimers(const std::string& timers) { Model().SetTimers(timers); }
bool TakeReconnectRequest() { return Model().TakeReconnectRequest(); }
void RequestReconnect() { Model().RequestReconnect(); }

}  // namespace overlay
