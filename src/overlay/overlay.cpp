// A plain store behind the overlay's setters until the overlay window exists.
#include "overlay/overlay.hpp"

#include <atomic>
#include <deque>
#include <mutex>

namespace overlay {
namespace {

struct Entry {
  std::string status;
  std::string text;
};

struct OverlayStore {
  std::mutex lock;
  std::deque<Entry> entries;
  std::string statusText = "[SB] bridge starting...";
  std::string timers;
  std::int32_t linkState = kLinkDown;
  std::atomic<bool> reconnectRequested{false};
};

OverlayStore& Store() {
  static OverlayStore* store = new OverlayStore();
  return *store;
}

}  // namespace

void StartOverlay() {}

void PushOverlayEntry(const char* status, const std::string& text) {
  OverlayStore& s = Store();
  std::lock_guard guard(s.lock);
  s.entries.push_back({status != nullptr ? status : "", text});
  while (s.entries.size() > 6) s.entries.pop_front();
}

void SetOverlayState(std::int32_t linkState) {
  OverlayStore& s = Store();
  std::lock_guard guard(s.lock);
  s.linkState = linkState;
}

void SetOverlayStatusText(const char* text) {
  OverlayStore& s = Store();
  std::lock_guard guard(s.lock);
  s.statusText = text != nullptr ? text : "";
}

void SetOverlayTimers(const std::string& timers) {
  OverlayStore& s = Store();
  std::lock_guard guard(s.lock);
  s.timers = timers;
}

bool TakeReconnectRequest() { return Store().reconnectRequested.exchange(false); }
void RequestReconnect() { Store().reconnectRequested.store(true); }

}  // namespace overlay
