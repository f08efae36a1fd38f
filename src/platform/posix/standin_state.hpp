#pragma once
// The one process-wide record behind the Linux stand-ins: what the host (the
// testbed or a test) says the game process has.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/standin.hpp"

namespace platform::standin {

class StandinState {
 public:
  void SetExecutablePath(const std::string& path);
  void SetModulePath(const std::string& path);
  [[nodiscard]] std::string ExecutablePath() const;
  [[nodiscard]] std::string ModulePath() const;
  void SetMainModule(std::uintptr_t base);
  [[nodiscard]] std::uintptr_t MainModule() const;

  WindowHandle AddWindow(const Window& window);
  void RemoveWindow(WindowHandle window);
  bool UpdateWindow(WindowHandle window, const Window& description);
  [[nodiscard]] bool GetWindow(WindowHandle window, Window& description) const;
  // Handles in creation order (the order the enumeration visits them).
  [[nodiscard]] std::vector<WindowHandle> Windows() const;

  void Reset();

 private:
  mutable std::mutex mutex_;
  std::string executablePath_;
  std::string modulePath_;
  std::uintptr_t mainModule_ = 0;
  std::map<std::uintptr_t, Window> windows_;
  std::uintptr_t nextWindow_ = 0x1000;
};

StandinState& State();

}  // namespace platform::standin
