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
  void SetCurrentFolder(const std::u16string& folder);
  void SetGameFolder(const std::u16string& gameForm, const std::string& onDisk);
  // The game form's folder on disk, for a path in the game's form under it;
  // the path unchanged otherwise.
  [[nodiscard]] std::string OnDisk(const std::string& path) const;
  [[nodiscard]] std::u16string CurrentFolder() const;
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
  std::u16string currentFolder_ = u"C:\\";
  std::string gameFolder_;  // UTF-8, in the game's form
  std::string gameFolderOnDisk_;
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
