#include "platform/posix/standin_state.hpp"

namespace platform::standin {

StandinState& State() {
  static StandinState* state = new StandinState();  // never destroyed: detached threads may outlive main
  return *state;
}

void StandinState::SetExecutablePath(const std::string& path) {
  std::lock_guard lock(mutex_);
  executablePath_ = path;
}

void StandinState::SetModulePath(const std::string& path) {
  std::lock_guard lock(mutex_);
  modulePath_ = path;
}

std::string StandinState::ExecutablePath() const {
  std::lock_guard lock(mutex_);
  return executablePath_;
}

std::string StandinState::ModulePath() const {
  std::lock_guard lock(mutex_);
  return modulePath_;
}

void StandinState::SetMainModule(std::uintptr_t base) {
  std::lock_guard lock(mutex_);
  mainModule_ = base;
}

std::uintptr_t StandinState::MainModule() const {
  std::lock_guard lock(mutex_);
  return mainModule_;
}

WindowHandle StandinState::AddWindow(const Window& window) {
  std::lock_guard lock(mutex_);
  std::uintptr_t id = nextWindow_;
  nextWindow_ += 0x10;
  windows_[id] = window;
  return reinterpret_cast<WindowHandle>(id);
}

void StandinState::RemoveWindow(WindowHandle window) {
  std::lock_guard lock(mutex_);
  windows_.erase(reinterpret_cast<std::uintptr_t>(window));
}

bool StandinState::UpdateWindow(WindowHandle window, const Window& description) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(reinterpret_cast<std::uintptr_t>(window));
  if (it == windows_.end()) return false;
  it->second = description;
  return true;
}

bool StandinState::GetWindow(WindowHandle window, Window& description) const {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(reinterpret_cast<std::uintptr_t>(window));
  if (it == windows_.end()) return false;
  description = it->second;
  return true;
}

std::vector<WindowHandle> StandinState::Windows() const {
  std::lock_guard lock(mutex_);
  std::vector<WindowHandle> out;
  out.reserve(windows_.size());
  for (const auto& [id, window] : windows_) out.push_back(reinterpret_cast<WindowHandle>(id));
  return out;
}

void StandinState::Reset() {
  std::lock_guard lock(mutex_);
  executablePath_.clear();
  modulePath_.clear();
  mainModule_ = 0;
  windows_.clear();
}

void SetExecutablePath(const std::string& path) { State().SetExecutablePath(path); }
void SetModulePath(const std::string& path) { State().SetModulePath(path); }
void SetMainModule(const void* base) { State().SetMainModule(reinterpret_cast<std::uintptr_t>(base)); }
WindowHandle AddWindow(const Window& window) { return State().AddWindow(window); }
void RemoveWindow(WindowHandle window) { State().RemoveWindow(window); }
bool UpdateWindow(WindowHandle window, const Window& description) { return State().UpdateWindow(window, description); }
bool GetWindow(WindowHandle window, Window& description) { return State().GetWindow(window, description); }
void Reset() { State().Reset(); }

}  // namespace platform::standin
