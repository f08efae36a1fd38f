#include "overlay/overlay_window.hpp"

#include <algorithm>

#include "overlay/overlay_paint.hpp"
#include "platform/clock.hpp"
#include "platform/keys.hpp"

namespace overlay {
namespace {

constexpr std::int32_t kRightOffset = 470;  // from the right edge to the window's left edge
constexpr std::int32_t kTopOffset = 10;
constexpr std::int32_t kMinGameWidth = 320;
constexpr std::int32_t kMinGameHeight = 240;

struct Search {
  std::uint32_t processId;
  platform::WindowHandle overlay;
  GameClient* client;
  bool found;
};

bool VisitForGame(platform::WindowHandle window, void* context) {
  auto* search = static_cast<Search*>(context);
  if (window == search->overlay || platform::WindowProcessId(window) != search->processId ||
      !platform::WindowVisible(window)) {
    return true;
  }
  std::int32_t width = 0, height = 0, x = 0, y = 0;
  if (!platform::WindowClientSize(window, width, height) || width < kMinGameWidth || height < kMinGameHeight) {
    return true;
  }
  if (!platform::WindowClientOrigin(window, x, y)) return true;
  *search->client = GameClient{x, y, width, height};
  search->found = true;
  return false;
}

// The window system calls these; nothing may escape back into it.
void PaintHandler(void* context, platform::OverlayCanvas& canvas, std::int32_t width, std::int32_t height) {
  try {
    static_cast<OverlayWindow*>(context)->Paint(canvas, width, height);
  } catch (...) {
  }
}

void TimerHandler(void* context, std::uint32_t timerId) {
  try {
    static_cast<OverlayWindow*>(context)->OnTimer(timerId);
  } catch (...) {
  }
}

}  // namespace

bool FindGameClient(platform::WindowHandle overlayWindow, GameClient& client) {
  Search search{platform::CurrentProcessId(), overlayWindow, &client, false};
  platform::EnumerateTopLevelWindows(VisitForGame, &search);
  return search.found;
}

OverlayWindow::OverlayWindow(OverlayModel& model, TickSource ticks, ModeSource debugMode)
    : model_(model), ticks_(ticks), debugMode_(debugMode), handlers_{this, PaintHandler, TimerHandler} {}

bool OverlayWindow::Create() {
  if (!platform::RegisterOverlayClass(kWindowClass)) return false;
  std::int32_t x = std::max(0, platform::PrimaryScreenWidth() - kRightOffset);
  platform::WindowHandle window =
      platform::CreateOverlayWindow(kWindowClass, x, kTopOffset, kWindowWidth, HeightForLines(1), &handlers_);
  if (window == nullptr) return false;
  window_.store(window);
  platform::SetOverlayAlpha(window, kWindowAlpha);
  platform::ShowOverlayWindow(window, true);
  platform::StartOverlayTimer(window, kLayoutTimer, kLayoutIntervalMs);
  platform::StartOverlayTimer(window, kHotkeyTimer, kHotkeyIntervalMs);
  return true;
}

void OverlayWindow::RunLoop() {
  platform::RunOverlayMessageLoop(window_.load());
  platform::UnregisterOverlayClass(kWindowClass);
}

void OverlayWindow::OnTimer(std::uint32_t timerId) {
  if (model_.CloseRequested()) {
    platform::WindowHandle window = window_.exchange(nullptr);
      if (window != nullptr) platform::DestroyOverlayWindow(window);
      return;
  }
  if (timerId == kLayoutTimer) {
    Layout();
  } else if (timerId == kHotkeyTimer) {
    PollHotkeys();
  }
}

void OverlayWindow::Layout() {
  platform::WindowHandle window = window_.load();
  std::int32_t count = model_.LayoutLineCount(ticks_(), debugMode_());
  GameClient game;
  bool found = FindGameClient(window, game);
  platform::PlaceOverlayWindow(window, found, game.x + game.width - kRightOffset, game.y + kTopOffset, kWindowWidth,
                               HeightForLines(count));
  platform::RepaintOverlayWindow(window);
}

void OverlayWindow::PollHotkeys() {
  bool f8 = platform::KeyDown(platform::kKeyF8);
  bool f9 = platform::KeyDown(platform::kKeyF9);
  if (auto shown = model_.PollHotkeys(hotkeys_, f8, f9, debugMode_(), ticks_())) {
    platform::ShowOverlayWindow(window_.load(), *shown);
  }
}

void OverlayWindow::Paint(platform::OverlayCanvas& canvas, std::int32_t width, std::int32_t height) {
  bool debug = debugMode_();
  std::vector<OverlayLine> lines = model_.BuildLines(debug, ticks_());
  PaintOverlay(canvas, lines, model_.LinkState(), debug, width, height);
}

}  // namespace overlay
