#pragma once
// The bridge's own state: the stop flag, the Connector reference, the worker's
// heartbeat and stage for the watchdog, and the worker's flags.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "core/worker_stage.hpp"
#include "platform/files.hpp"

namespace service {
class Connector;
}

namespace core {

class BridgeState {
 public:
  static constexpr std::size_t kLabelSize = 64;

  BridgeState() { SetLastEffectLabel("(none)"); }

  std::atomic<bool> stopRequested{false};
  std::atomic<service::Connector*> connector{nullptr};
  std::atomic<std::uint64_t> workerHeartbeat{0};
  std::atomic<const char*> workerStage{stage::kStarting};
  // True while the worker is inside the part of a cycle that touches game memory,
  // effect state or the Connector; the detach path waits for it to fall.
  std::atomic<bool> workerBusy{false};
  // True from the worker's start until it has logged its exit.
  std::atomic<bool> workerRunning{false};
  // An unload while the game runs on asks the worker to end every effect first
  // (undone, and the app told); the worker answers with effectsEnded.
  std::atomic<bool> endEffectsRequested{false};
  std::atomic<bool> effectsEnded{false};

  // The library itself, as the loader handed it to the attach.
  platform::ModuleHandle module = nullptr;

  // The service app's port on 127.0.0.1, set before the worker runs: the start
  // fills it from the settings when it is empty; tests point their own bridge
  // state at a port of their own.
  std::string linkPort;

  // Set by the bridge's start: the worker creates the bridge's Connector on its
  // first cycle (tests hand the worker one of their own instead).
  std::atomic<bool> createConnector{false};

  // Worker-only flags.
  bool windowSeen = false;
  bool gameAccessSuspended = false;
  bool linkAnnounced = false;

  // The code of the last effect dispatch started, cut to 63 characters. Written by
  // the worker, read by the watchdog without a lock.
  void SetLastEffectLabel(std::string_view code);
  [[nodiscard]] std::string LastEffectLabel() const;

  void EnterStage(const char* label) { workerStage.exchange(label); }

 private:
  std::array<std::atomic<char>, kLabelSize> lastEffectLabel_{};
};

}  // namespace core
