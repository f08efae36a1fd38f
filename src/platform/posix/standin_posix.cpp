#include "platform/posix/standin_state.hpp"

#include <cctype>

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

void StandinState::SetCurrentFolder(const std::u16string& folder) {
  std::lock_guard lock(mutex_);
  currentFolder_ = folder;
}

std::u16string StandinState::CurrentFolder() const {
  std::lock_guard lock(mutex_);
  return currentFolder_;
}

void StandinState::SetGameFolder(const std::u16string& gameForm, const std::string& onDisk) {
  std::string form;
  for (char16_t c : gameForm) form += static_cast<char>(c == u'\\' ? '/' : c);
  std::lock_guard lock(mutex_);
  gameFolder_ = form;
  gameFolderOnDisk_ = onDisk;
}

std::string StandinState::OnDisk(const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (gameFolder_.empty() || path.size() < gameFolder_.size()) return path;
  for (std::size_t i = 0; i < gameFolder_.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(path[i])) != std::tolower(static_cast<unsigned char>(gameFolder_[i]))) {
      return path;
    }
  }
  if (path.size() > gameFolder_.size() && path[gameFolder_.size()] != '/') return path;
  return gameFolderOnDisk_ + path.substr(gameFolder_.size());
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
  paintings_.erase(reinterpret_cast<std::uintptr_t>(window));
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

void StandinState::RefuseNewWindows(bool refused) {
  std::lock_guard lock(mutex_);
  windowsRefused_ = refused;
}

bool StandinState::NewWindowsRefused() const {
  std::lock_guard lock(mutex_);
  return windowsRefused_;
}

void StandinState::RefuseThread(const std::string& name) {
  std::lock_guard lock(mutex_);
  refusedThread_ = name;
}

bool StandinState::ThreadRefused(const char* name) const {
  std::lock_guard lock(mutex_);
  return !refusedThread_.empty() && refusedThread_ == name;
}

void StandinState::SetLoadedModules(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  loadedModules_ = std::move(paths);
}

bool StandinState::ModuleLoaded(const std::string& path) const {
  std::lock_guard lock(mutex_);
  for (const std::string& p : loadedModules_) {
    if (p == path) return true;
  }
  return false;
}

void StandinState::RefuseModuleHold(bool refused) {
  std::lock_guard lock(mutex_);
  moduleHoldRefused_ = refused;
}

bool StandinState::ModuleHoldRefused() const {
  std::lock_guard lock(mutex_);
  return moduleHoldRefused_;
}

void StandinState::SetScreenSize(std::int32_t width, std::int32_t height) {
  std::lock_guard lock(mutex_);
  screenWidth_ = width;
  screenHeight_ = height;
}

std::int32_t StandinState::ScreenWidth() const {
  std::lock_guard lock(mutex_);
  return screenWidth_;
}

std::int32_t StandinState::ScreenHeight() const {
  std::lock_guard lock(mutex_);
  return screenHeight_;
}

void StandinState::SetLastPainting(WindowHandle window, Painting painting) {
  std::lock_guard lock(mutex_);
  auto id = reinterpret_cast<std::uintptr_t>(window);
  if (windows_.count(id) == 0) return;
  Painting& slot = paintings_[id];
  painting.count = slot.count + 1;
  slot = std::move(painting);
}

bool StandinState::LastPainting(WindowHandle window, Painting& painting) const {
  std::lock_guard lock(mutex_);
  auto it = paintings_.find(reinterpret_cast<std::uintptr_t>(window));
  if (it == paintings_.end()) return false;
  painting = it->second;
  return true;
}

void StandinState::SetKeyDown(int virtualKey, bool down) {
  std::lock_guard lock(mutex_);
  keys_[virtualKey].down = down;
}

bool StandinState::ReadKey(int virtualKey) {
  std::lock_guard lock(mutex_);
  Key& key = keys_[virtualKey];
  ++key.reads;
  return key.down;
}

std::uint64_t StandinState::KeyReadCount(int virtualKey) const {
  std::lock_guard lock(mutex_);
  auto it = keys_.find(virtualKey);
  return it == keys_.end() ? 0 : it->second.reads;
}

void StandinState::Reset() {
  std::lock_guard lock(mutex_);
  executablePath_.clear();
  modulePath_.clear();
  currentFolder_ = u"C:\\";
  gameFolder_.clear();
  gameFolderOnDisk_.clear();
  mainModule_ = 0;
  loadedModules_.clear();
  moduleHoldRefused_ = false;
  windows_.clear();
  paintings_.clear();
  windowsRefused_ = false;
  refusedThread_.clear();
  screenWidth_ = 1920;
  screenHeight_ = 1080;
  keys_.clear();
}

void SetExecutablePath(const std::string& path) { State().SetExecutablePath(path); }
void SetModulePath(const std::string& path) { State().SetModulePath(path); }
void SetCurrentFolder(const std::u16string& folder) { State().SetCurrentFolder(folder); }
void SetGameFolder(const std::u16string& gameForm, const std::string& onDisk) {
  State().SetGameFolder(gameForm, onDisk);
}
void SetMainModule(const void* base) { State().SetMainModule(reinterpret_cast<std::uintptr_t>(base)); }
WindowHandle AddWindow(const Window& window) { return State().AddWindow(window); }
void RemoveWindow(WindowHandle window) { State().RemoveWindow(window); }
bool UpdateWindow(WindowHandle window, const Window& description) { return State().UpdateWindow(window, description); }
bool GetWindow(WindowHandle window, Window& description) { return State().GetWindow(window, description); }

WindowHandle FindWindowOfClass(const std::string& className) {
  for (WindowHandle window : State().Windows()) {
    Window w;
    if (State().GetWindow(window, w) && w.className == className) return window;
  }
  return nullptr;
}

void RefuseNewWindows(bool refused) { State().RefuseNewWindows(refused); }
bool NewWindowsRefused() { return State().NewWindowsRefused(); }
void RefuseThread(const std::string& name) { State().RefuseThread(name); }
bool ThreadRefused(const char* name) { return State().ThreadRefused(name); }
void SetLoadedModules(std::vector<std::string> paths) { State().SetLoadedModules(std::move(paths)); }
void RefuseModuleHold(bool refused) { State().RefuseModuleHold(refused); }
void SetScreenSize(std::int32_t width, std::int32_t height) { State().SetScreenSize(width, height); }
std::int32_t ScreenWidth() { return State().ScreenWidth(); }
std::int32_t ScreenHeight() { return State().ScreenHeight(); }
void SetLastPainting(WindowHandle window, Painting painting) { State().SetLastPainting(window, std::move(painting)); }
bool LastPainting(WindowHandle window, Painting& painting) { return State().LastPainting(window, painting); }

void SetKeyDown(int virtualKey, bool down) { State().SetKeyDown(virtualKey, down); }
bool ReadKey(int virtualKey) { return State().ReadKey(virtualKey); }
std::uint64_t KeyReadCount(int virtualKey) { return State().KeyReadCount(virtualKey); }

void Reset() { State().Reset(); }

}  // namespace platform::standin
