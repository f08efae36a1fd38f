// The overlay's window on Windows: a layered, topmost, click-through tool
// window that never activates, painted with GDI in "Consolas".
#include <windows.h>

#include <string>

#include "platform/layered_window.hpp"
#include "platform/utf8.hpp"

namespace platform {
namespace {

HWND H(WindowHandle window) { return static_cast<HWND>(window); }

// Malformed bytes become U+FFFD one by one, as the Linux painter draws them.
std::wstring WidenUtf8(std::string_view utf8) {
  std::u16string wide = utf8::ToUtf16(utf8, utf8::Malformed::kOneByte);
  return std::wstring(wide.begin(), wide.end());
}

RECT ToRect(const PixelRect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }

class GdiCanvas final : public OverlayCanvas {
 public:
  explicit GdiCanvas(HDC dc) : dc_(dc) {
    font_ = CreateFontW(15, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, FIXED_PITCH | FF_MODERN, L"Consolas");
    if (font_ != nullptr) oldFont_ = SelectObject(dc_, font_);
    SetBkMode(dc_, TRANSPARENT);
  }
  ~GdiCanvas() override {
    if (font_ != nullptr) {
      SelectObject(dc_, oldFont_);
      DeleteObject(font_);
    }
  }
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;

  void FillRect(const PixelRect& rect, ColorRef colour) override {
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush == nullptr) return;
    RECT r = ToRect(rect);
    ::FillRect(dc_, &r, brush);
    DeleteObject(brush);
  }

  void FillEllipse(const PixelRect& rect, ColorRef colour) override {
    HBRUSH brush = CreateSolidBrush(colour);
    if (brush == nullptr) return;
    HGDIOBJ oldPen = SelectObject(dc_, GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc_, brush);
    Ellipse(dc_, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc_, oldBrush);
    SelectObject(dc_, oldPen);
    DeleteObject(brush);
  }

  void DrawTextRight(const PixelRect& rect, ColorRef colour, std::string_view utf8) override {
    std::wstring text = WidenUtf8(utf8);
    RECT r = ToRect(rect);
    SetTextColor(dc_, colour);
    DrawTextW(dc_, text.c_str(), static_cast<int>(text.size()), &r,
              DT_RIGHT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
  }

 private:
  HDC dc_;
  HFONT font_ = nullptr;
  HGDIOBJ oldFont_ = nullptr;
};

const OverlayWindowHandlers* HandlersOf(HWND hwnd) {
  return reinterpret_cast<const OverlayWindowHandlers*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK OverlayProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  const OverlayWindowHandlers* handlers = HandlersOf(hwnd);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client{};
      GetClientRect(hwnd, &client);
      if (dc != nullptr && handlers != nullptr && handlers->paint != nullptr) {
        GdiCanvas canvas(dc);
        handlers->paint(handlers->context, canvas, client.right, client.bottom);
      }
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_TIMER:
      if (handlers != nullptr && handlers->timer != nullptr) {
        handlers->timer(handlers->context, static_cast<std::uint32_t>(wparam));
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

}  // namespace

bool RegisterOverlayClass(const char* className) {
  std::wstring name = WidenUtf8(className);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = OverlayProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = name.c_str();
  return RegisterClassExW(&wc) != 0;
}

WindowHandle CreateOverlayWindow(const char* className, std::int32_t x, std::int32_t y, std::int32_t width,
                                 std::int32_t height, const OverlayWindowHandlers* handlers) {
  std::wstring name = WidenUtf8(className);
  DWORD exStyle = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT | WS_EX_TOPMOST;
  return CreateWindowExW(exStyle, name.c_str(), L"", WS_POPUP, x, y, width, height, nullptr, nullptr,
                         GetModuleHandleW(nullptr), const_cast<OverlayWindowHandlers*>(handlers));
}

void SetOverlayAlpha(WindowHandle window, std::uint8_t alpha) {
  SetLayeredWindowAttributes(H(window), 0, alpha, LWA_ALPHA);
}

void ShowOverlayWindow(WindowHandle window, bool shown) { ShowWindow(H(window), shown ? SW_SHOWNOACTIVATE : SW_HIDE); }

bool StartOverlayTimer(WindowHandle window, std::uint32_t timerId, std::uint32_t intervalMs) {
  return SetTimer(H(window), timerId, intervalMs, nullptr) != 0;
}

void PlaceOverlayWindow(WindowHandle window, bool move, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) {
  SetWindowPos(H(window), HWND_TOPMOST, x, y, width, height, SWP_NOACTIVATE | (move ? 0u : UINT{SWP_NOMOVE}));
}

void RepaintOverlayWindow(WindowHandle window) { InvalidateRect(H(window), nullptr, FALSE); }

void RunOverlayMessageLoop(WindowHandle) {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void DestroyOverlayWindow(WindowHandle window) { DestroyWindow(H(window)); }

void UnregisterOverlayClass(const char* className) {
  std::wstring name = WidenUtf8(className);
  UnregisterClassW(name.c_str(), GetModuleHandleW(nullptr));
}

std::int32_t PrimaryScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }

}  // namespace platform
