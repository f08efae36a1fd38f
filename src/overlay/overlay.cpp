// The overlay's process-wide state and thread behind the setters that the
// worker calls.
#include "overlay/overlay.hpp"

#include <thread>

#include "overlay/overlay_model.hpp"
#include "overlay/overlay_window.hpp"
#include "platform/clock.hpp"
#include "platform/thread_name.hpp"
#include "support/bridge_config.hpp"

namespace overlay {
namespace {

OverlayModel& Model() {
  static OverlayModel* model = new OverlayModel();  // never destroyed: the overlay thread runs to the process end
  return *model;
}

bool DebugMode() { return support::Config().overlayDebug(); }
std::uint64_t Ticks() { return platform::TickCount64(); }

void OverlayThreadMain() {
  platform::NameCurrentThread("sb-overlay");
  try {
    static OverlayWindow* window = new OverlayWindow(Model(), Ticks, DebugMode);
    if (window->Create()) window->RunLoop();
  } catch (...) {
    // No overlay then; the setters keep working on the shared state.
  }
}

}  // namespace

void StartOverlay() {
  if (!support::Config().overlayEnabled()) return;
  std::thread(OverlayThreadMain).detach();
}

void PushOverlayEntry(const char* status, const std::string& text) {
  Model().PushEntry(status, text, DebugMode(), platform::TickCount64());
}

void SetOverlayState(std::int32_t linkState) { Model().SetLinkState(linkState); }
void SetOverlayStatusText(const char* text) { Model().SetStatusText(text); }
void SetOverlayTimers(const std::string& timers) { Model().SetTimers(timers); }
bool TakeReconnectRequest() { return Model().TakeReconnectRequest(); }
void RequestReconnect() { Model().RequestReconnect(); }

}  // namespace overlay
