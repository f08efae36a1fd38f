#pragma once
// A Connector on a clock the test moves, linked to a FakeService, with the
// process-wide log open in a fresh folder.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "link/connector.hpp"
#include "support/fake_service.hpp"
#include "support/log_capture.hpp"

namespace testing_support {

class ManualClock {
 public:
  [[nodiscard]] service::Connector::Clock Function() {
    return [this] { return ns_.load(); };
  }
  void AdvanceMs(std::int64_t ms) { ns_.fetch_add(ms * 1'000'000); }

 private:
  std::atomic<std::int64_t> ns_{5'000'000'000'000};
};

struct LinkFixture {
  LogCapture log;
  ManualClock clock;
  FakeService service;
  std::unique_ptr<service::Connector> connector = std::make_unique<service::Connector>(clock.Function());

  // Health checks, as the worker makes them, until the service has taken a
  // connection and the Connector reports it up.
  bool Link() {
    bool accepted = WaitUntil([&] {
      connector->Start(service.Port());
      return service.Accept(std::chrono::milliseconds(20));
    });
    return accepted && WaitUntil([&] { return connector->IsConnected(); });
  }
};

}  // namespace testing_support
