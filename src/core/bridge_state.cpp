#include "core/bridge_state.hpp"

namespace core {

void BridgeState::SetLastEffectLabel(std::string_view code) {
  std::size_t n = std::min(code.size(), kLabelSize - 1);
  for (std::size_t i = 0; i < n; ++i) lastEffectLabel_[i].store(code[i], std::memory_order_relaxed);
  lastEffectLabel_[n].store('\0', std::memory_order_relaxed);
}

std::string BridgeState::LastEffectLabel() const {
  std::string out;
  for (const auto& c : lastEffectLabel_) {
    char ch = c.load(std::memory_order_relaxed);
    if (ch == '\0') break;
    out.push_back(ch);
  }
  return out;
}

void BridgeState::Reset() {
  stopRequested = false;
  connector = nullptr;
  module = nullptr;
  createConnector = false;
  linkPort = kServicePort;
  workerHeartbeat = 0;
  workerStage = stage::kStarting;
  workerBusy = false;
  workerRunning = false;
  windowSeen = false;
  gameAccessSuspended = false;
  linkAnnounced = false;
  SetLastEffectLabel("(none)");
}

BridgeState& Bridge() {
  static BridgeState* state = [] {
    auto* s = new BridgeState();  // never destroyed: the detached threads read it until the process ends
    s->SetLastEffectLabel("(none)");
    return s;
  }();
  return *state;
}

}  // namespace core
