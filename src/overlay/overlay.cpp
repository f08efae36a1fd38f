#include "overlay/overlay.hpp"

#include <atomic>

namespace overlay {
namespace {
std::atomic<bool> reconnectRequested{false};
}

void StartOverlay() {}
bool TakeReconnectRequest() { return reconnectRequested.exchange(false); }
void RequestReconnect() { reconnectRequested.store(true); }

}  // namespace overlay
