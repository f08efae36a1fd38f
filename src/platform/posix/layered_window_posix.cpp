// The overlay's window on Linux: a window model in the stand-in (class,
// position, size, visibility, topmost band, opacity), timers and repaints run
// by the message loop of the thread that made it, and paints that land as a
// picture in the stand-in.
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock.hpp"
#include "platform/layered_window.hpp"
#include "platform/posix/raster_canvas.hpp"
#include "platform/posix/standin_state.hpp"

namespace platform {
namespace {

// Longest sleep of the loop, so that a removed window ends it soon.
constexpr std::uint64_t kMaxLoopSleepMs = 50;

struct Timer {
  std::uint32_t id = 0;
  std::uint32_t intervalMs = 0;
  std::uint64_t due = 0;
};

struct OverlayRecord {
  const OverlayWindowHandlers* handlers = nullptr;
  std::vector<Timer> timers;
  bool invalid = true;
};

class Registry {
 public:
  void Add(WindowHandle window, const OverlayWindowHandlers* handlers) {
    std::lock_guard lock(mutex_);
    records_[Key(window)] = OverlayRecord{handlers, {}, true};
  }
  void Remove(WindowHandle window) {
    std::lock_guard lock(mutex_);
    records_.erase(Key(window));
  }
  void Invalidate(WindowHandle window) {
    std::lock_guard lock(mutex_);
    if (auto it = records_.find(Key(window)); it != records_.end()) it->second.invalid = true;
  }
  bool SetTimer(WindowHandle window, std::uint32_t id, std::uint32_t intervalMs, std::uint64_t now) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(Key(window));
    if (it == records_.end()) return false;
    auto& timers = it->second.timers;
    std::erase_if(timers, [id](const Timer& t) { return t.id == id; });
    timers.push_back(Timer{id, intervalMs, now + intervalMs});
    return true;
  }
  // Takes the timers that are due (rescheduling them) and whether a paint is due.
  bool TakeWork(WindowHandle window, std::uint64_t now, bool visible, std::vector<std::uint32_t>& dueTimers,
                bool& paint, const OverlayWindowHandlers*& handlers, std::uint64_t& nextDue) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(Key(window));
    if (it == records_.end()) return false;
    OverlayRecord& record = it->second;
    handlers = record.handlers;
    dueTimers.clear();
    nextDue = now + kMaxLoopSleepMs;
    for (Timer& t : record.timers) {
      if (now >= t.due) {
        dueTimers.push_back(t.id);
        t.due = now + std::max<std::uint32_t>(t.intervalMs, 1);
      }
      nextDue = std::min(nextDue, t.due);
    }
    paint = record.invalid && visible;
    if (paint) record.invalid = false;
    return true;
  }

 private:
  static std::uintptr_t Key(WindowHandle window) { return reinterpret_cast<std::uintptr_t>(window); }
  std::mutex mutex_;
  std::map<std::uintptr_t, OverlayRecord> records_;
};

Registry& Overlays() {
  static Registry* registry = new Registry();  // never destroyed: the overlay thread runs to the process end
  return *registry;
}

template <typename F>
void ChangeWindow(WindowHandle window, F change) {
  standin::Window w;
  if (!standin::State().GetWindow(window, w)) return;
  change(w);
  standin::State().UpdateWindow(window, w);
}

}  // namespace

bool RegisterOverlayClass(const char* className) { return className != nullptr && className[0] != '\0'; }

WindowHandle CreateOverlayWindow(const char* className, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height, const OverlayWindowHandlers* handlers) {
  if (standin::State().NewWindowsRefused()) return nullptr;
  standin::Window w;
  w.processId = CurrentProcessId();
  w.visible = false;
  w.className = className;
  w.x = x;
  w.y = y;
  w.clientWidth = width;
  w.clientHeight = height;
  w.topmost = true;
  w.clickThrough = true;
  WindowHandle window = standin::State().AddWindow(w);
  Overlays().Add(window, handlers);
  return window;
}

void SetOverlayAlpha(WindowHandle window, std::uint8_t alpha) {
  ChangeWindow(window, [alpha](standin::Window& w) { w.alpha = alpha; });
}

void ShowOverlayWindow(WindowHandle window, bool shown) {
  ChangeWindow(window, [shown](standin::Window& w) { w.visible = shown; });
  if (shown) Overlays().Invalidate(window);
}

bool StartOverlayTimer(WindowHandle window, std::uint32_t timerId, std::uint32_t intervalMs) {
  return Overlays().SetTimer(window, timerId, intervalMs, TickCount64());
}

void PlaceOverlayWindow(WindowHandle window, bool move, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) {
  ChangeWindow(window, [&](standin::Window& w) {
    if (move) {
      w.x = x;
      w.y = y;
    }
    w.clientWidth = width;
    w.clientHeight = height;
    w.topmost = true;
  });
}

void RepaintOverlayWindow(WindowHandle window) { Overlays().Invalidate(window); }

void RunOverlayMessageLoop(WindowHandle window) {
  std::vector<std::uint32_t> dueTimers;
  for (;;) {
    standin::Window w;
    if (!standin::State().GetWindow(window, w)) break;  // destroyed: the loop ends
    std::uint64_t now = TickCount64();
    bool paint = false;
    const OverlayWindowHandlers* handlers = nullptr;
    std::uint64_t nextDue = 0;
    if (!Overlays().TakeWork(window, now, w.visible, dueTimers, paint, handlers, nextDue)) break;
    for (std::uint32_t id : dueTimers) {
      if (handlers != nullptr && handlers->timer != nullptr) handlers->timer(handlers->context, id);
    }
    if (paint && handlers != nullptr && handlers->paint != nullptr && standin::State().GetWindow(window, w)) {
      RasterCanvas canvas(w.clientWidth, w.clientHeight);
      handlers->paint(handlers->context, canvas, w.clientWidth, w.clientHeight);
      standin::State().SetLastPainting(window, canvas.Take());
    }
    now = TickCount64();
    if (nextDue > now) SleepMs(static_cast<std::uint32_t>(std::min(nextDue - now, kMaxLoopSleepMs)));
  }
  Overlays().Remove(window);
}

void DestroyOverlayWindow(WindowHandle window) { standin::State().RemoveWindow(window); }

void UnregisterOverlayClass(const char*) {}

std::int32_t PrimaryScreenWidth() { return standin::State().ScreenWidth(); }

}  // namespace platform
