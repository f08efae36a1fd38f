/*
 * Stores and reads back a short label one atomic character at a time.
 */
#include "core/bridge_state.hpp"

namespace core {

void BridgeState::SetLastEffectLabel(std::string_view code) {
  // One slot is kept for the terminator: a 70-character code stores 63 characters and the '\0' at
  // index 63.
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

}  // namespace core
