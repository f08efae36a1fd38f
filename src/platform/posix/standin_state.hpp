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
  void RefuseNewWindows(bool refused);
  [[nodiscard]] bool NewWindowsRefused() const;
  void RefuseThread(const std::string& name);
  [[nodiscard]] bool ThreadRefused(const char* name) const;
  void SetLoadedModules(std::vector<std::string> paths);
  [[nodiscard]] bool ModuleLoaded(const std::string& path) const;
  void RefuseModuleHold(bool refused);
  [[nodiscard]] bool ModuleHoldRefused() const;

  void SetScreenSize(std::int32_t width, std::int32_t height);
  [[nodiscard]] std::int32_t ScreenWidth() const;
  [[nodiscard]] std::int32_t ScreenHeight() const;

  // Ignored for a window that no longer exists.
  void SetLastPainting(WindowHandle window, Painting painting);
  [[nodiscard]] bool LastPainting(WindowHandle window, Painting& painting) const;

  void SetKeyDown(int virtualKey, bool down);
  bool ReadKey(int virtualKey);
  [[nodiscard]] std::uint64_t KeyReadCount(int virtualKey) const;

  void Reset();

 private:
  struct Key {
    bool down = false;
    std::uint64_t reads = 0;
  };

  mutable std::mutex mutex_;
  std::string executablePath_;
  std::string modulePath_;
  std::uintptr_t mainModule_ = 0;
  std::vector<std::string> loadedModules_;
  bool moduleHoldRefused_ = false;
  std::map<std::uintptr_t, Window> windows_;
  std::map<std::uintptr_t, Painting> paintings_;
  std::uintptr_t nextWindow_ = 0x1000;
  bool windowsRefused_ = false;
  std::string refusedThread_;
  std::int32_t screenWidth_ = 1920, screenHeight_ = 1080;
  std::map<int, Key> keys_;
};

StandinState& State();

}  // namespace platform::standin
