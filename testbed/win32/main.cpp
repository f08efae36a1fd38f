// The stand-in game on Windows: a real window with its own message loop, the
// game's code in the executable itself (win32/game_code_win32.cpp), the game's
// thread, the bridge loaded from our own folder with LoadLibraryW, and the
// console on a thread of its own whose commands run on the window's thread.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

#include "testbed/bridge_command.hpp"
#include "testbed/console.hpp"
#include "testbed/crash_command.hpp"
#include "testbed/game/game_commands.hpp"
#include "testbed/game/game_thread.hpp"
#include "testbed/game/game_world.hpp"
#include "testbed/game_view.hpp"
#include "testbed/game_window.hpp"
#include "testbed/key_command.hpp"
#include "testbed/overlay_command.hpp"
#include "testbed/options.hpp"
#include "testbed/save_game.hpp"
#include "testbed/win32/game_code_win32.hpp"
#include "testbed/win32/npc_misbehaviour_win32.hpp"
#include "testbed/win32/save_io_win32.hpp"

namespace {

constexpr UINT kRunCommand = WM_APP + 1;
constexpr UINT_PTR kQuitTimer = 1;
constexpr UINT_PTR kViewTimer = 2;  // redraws the game's values
constexpr UINT kViewEveryMs = 250;
constexpr wchar_t kClassName[] = L"MorvaneTestbed";

struct PendingCommand {
  const testbed::Console* console;
  std::string line;
  testbed::Reply reply;
  bool quit = false;
};

class Win32Window final : public testbed::GameWindow {
 public:
  explicit Win32Window(HWND hwnd) : hwnd_(hwnd) {}
  void Hide() override { ShowWindow(hwnd_, SW_HIDE); }
  void Show() override {
    ShowWindow(hwnd_, SW_RESTORE);
    ShowWindow(hwnd_, SW_SHOW);
  }
  void Minimize() override { ShowWindow(hwnd_, SW_MINIMIZE); }
  void ResizeClient(int width, int height) override {
    RECT r{0, 0, width, height};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), FALSE,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
    SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void MoveClient(int x, int y) override {
    RECT frame{};
    POINT origin{0, 0};
    GetWindowRect(hwnd_, &frame);
    ClientToScreen(hwnd_, &origin);
    SetWindowPos(hwnd_, nullptr, x - (origin.x - frame.left), y - (origin.y - frame.top), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  std::string Describe() const override {
    RECT r{};
    GetClientRect(hwnd_, &r);
    POINT origin{0, 0};
    ClientToScreen(hwnd_, &origin);
    return "visible=" + std::to_string(IsWindowVisible(hwnd_) ? 1 : 0) +
           " minimized=" + std::to_string(IsIconic(hwnd_) ? 1 : 0) + " client=" + std::to_string(r.right) + "x" +
           std::to_string(r.bottom) + " origin=" + std::to_string(origin.x) + "," + std::to_string(origin.y);
  }

 private:
  HWND hwnd_;
};

void PaintText(HDC dc, int x, int y, const std::string& text) {
  std::wstring wide(text.begin(), text.end());
  TextOutW(dc, x, y, wide.c_str(), static_cast<int>(wide.size()));
}

// The game's values (the world, once the window knows it), drawn off screen
// and copied at once so that the redraws do not flicker.
void Paint(HWND hwnd, HDC target) {
  RECT r;
  GetClientRect(hwnd, &r);
  HDC dc = CreateCompatibleDC(target);
  HBITMAP bitmap = CreateCompatibleBitmap(target, r.right, r.bottom);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HBRUSH background = CreateSolidBrush(RGB(40, 44, 52));
  FillRect(dc, &r, background);
  DeleteObject(background);
  HGDIOBJ oldFont = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(200, 200, 200));
  PaintText(dc, 16, 16, "Morvane (testbed)");
  const auto* world = reinterpret_cast<const testbed::GameWorld*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (world != nullptr) {
    const testbed::GameView view = testbed::DescribeGame(world->State(), world->ListCharacters());
    int y = 48;
    for (const testbed::ViewBar& bar : view.bars) {
      RECT frame{16, y, 16 + 240, y + 16};
      HBRUSH empty = CreateSolidBrush(RGB(64, 68, 78));
      FillRect(dc, &frame, empty);
      DeleteObject(empty);
      RECT filled = frame;
      filled.right = frame.left + static_cast<LONG>(bar.fill * (frame.right - frame.left));
      HBRUSH colour = CreateSolidBrush(bar.colour);
      FillRect(dc, &filled, colour);
      DeleteObject(colour);
      PaintText(dc, frame.right + 12, y + 1, bar.label);
      y += 24;
    }
    y += 8;
    for (const std::string& line : view.lines) {
      PaintText(dc, 16, y, line);
      y += 18;
    }
  }
  BitBlt(target, 0, 0, r.right, r.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldFont);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunCommand: {
      auto* pending = reinterpret_cast<PendingCommand*>(lparam);
      pending->reply = pending->console->Execute(pending->line, pending->quit);
      return 0;
    }
    case WM_TIMER:
      if (wparam == kQuitTimer) DestroyWindow(hwnd);
      if (wparam == kViewTimer) InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint covers everything
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

std::wstring OwnFolder() {
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  std::size_t sep = folder.find_last_of(L"\\/");
  return sep == std::wstring::npos ? std::wstring() : folder.substr(0, sep + 1);
}

// The copies an earlier run's reloads left (in use while it ran).
void RemoveReloadCopies() {
  const std::wstring folder = OwnFolder();
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + L"morvane_sb_tcp.reload-*.dll").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

HWND CreateGameWindow(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = WindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = kClassName;
  RegisterClassExW(&wc);
  DWORD style = WS_OVERLAPPEDWINDOW;
  RECT r{0, 0, 1280, 720};  // a real game's window: room for the values beside the overlay
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND hwnd = CreateWindowExW(0, kClassName, L"Morvane", style, 40, 40, r.right - r.left, r.bottom - r.top, nullptr,
                              nullptr, instance, nullptr);
  if (hwnd != nullptr) {
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
  }
  return hwnd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = testbed::ParseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "morvane-testbed: " << error << "\n" << testbed::Usage(argv[0], false);
    return 2;
  }
  if (options->help) {
    std::cout << testbed::Usage(argv[0], false);
    return 0;
  }
  // The bridge is loaded from this executable's folder and keeps its files
  // there: another folder cannot be honoured, and is not silently ignored.
  if (!options->gameDir.empty()) {
    std::cerr << "morvane-testbed: --game-dir is not taken by the windows game: its folder is the one of "
                 "morvane-testbed.exe and morvane_sb_tcp.dll (copy both where you want the game)\n";
    return 2;
  }

  static const testbed::GameBuild build = *testbed::GameBuildNumbered(options->gameBuild);
  if (build != testbed::GameBuild::Original && !testbed::CheckExecutableGameCode(error)) {
    std::cerr << "morvane-testbed: " << error << "\n";
    return 1;
  }
  if (!options->writeImage.empty()) {
    if (!testbed::ApplyExecutableGameBuild(build) || !testbed::WriteExecutableImage(options->writeImage, error)) {
      std::cerr << "morvane-testbed: " << (error.empty() ? "could not change the game's code" : error) << "\n";
      return 1;
    }
    std::cout << "ok wrote game build " << options->gameBuild << " to " << options->writeImage << std::endl;
    return 0;
  }

  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND hwnd = CreateGameWindow(instance);
  if (hwnd == nullptr) {
    std::cerr << "morvane-testbed: could not create the game window\n";
    return 1;
  }
  // The game's code is packed until the start-up is over; its world is never
  // freed, as the bridge's threads may read it until the process ends.
  if (!testbed::ToggleExecutableCodePacking()) {
    std::cerr << "morvane-testbed: could not pack the game's code\n";
    return 1;
  }
  static testbed::GameWorld* const world = new testbed::GameWorld(testbed::ExecutablePointers(), testbed::SteadyMilliseconds());
  world->SetNpcMisbehaviourParts(testbed::WindowsNpcMisbehaviourParts());

  static const std::wstring dll = OwnFolder() + L"morvane_sb_tcp.dll";
  static HMODULE bridge = LoadLibraryW(dll.c_str());
  if (bridge == nullptr) {
    std::cerr << "morvane-testbed: could not load morvane_sb_tcp.dll (error " << GetLastError() << ")\n";
    return 1;
  }
  // Console commands run on this thread, as a game's mod loader would. Each
  // load after the first takes a copy of morvane_sb_tcp.dll under a name of
  // its own: an unloaded bridge leaves its image in memory for the save
  // hooks, and the system hands back an image it holds for a name it has
  // loaded before, so a mod maker's fresh build would never run.
  RemoveReloadCopies();
  testbed::BridgeLoader loader{[]() -> std::string {
                                 if (bridge != nullptr) return "the bridge is already loaded";
                                 static int loads = 1;
                                 const std::wstring copy =
                                     OwnFolder() + L"morvane_sb_tcp.reload-" + std::to_wstring(++loads) + L".dll";
                                 if (!CopyFileW(dll.c_str(), copy.c_str(), FALSE)) {
                                   return "could not copy morvane_sb_tcp.dll for a fresh load (error " +
                                          std::to_string(GetLastError()) + ")";
                                 }
                                 bridge = LoadLibraryW(copy.c_str());
                                 if (bridge == nullptr) {
                                   return "could not load morvane_sb_tcp.dll (error " + std::to_string(GetLastError()) + ")";
                                 }
                                 return {};
                               },
                               []() -> std::string {
                                 if (bridge == nullptr) return "the bridge is not loaded";
                                 if (!FreeLibrary(bridge)) {
                                   return "could not unload morvane_sb_tcp.dll (error " + std::to_string(GetLastError()) + ")";
                                 }
                                 bridge = nullptr;
                                 return {};
                               }};
  if (options->seconds > 0) SetTimer(hwnd, kQuitTimer, static_cast<UINT>(options->seconds * 1000), nullptr);
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(world));
  SetTimer(hwnd, kViewTimer, kViewEveryMs, nullptr);

  testbed::GameThread game(*world, static_cast<std::uint64_t>(options->bootMs),
                           [] {
                             testbed::ToggleExecutableCodePacking();
                             testbed::ApplyExecutableGameBuild(build);
                           });

  Win32Window window(hwnd);
  std::wstring folder = OwnFolder();
  if (!folder.empty()) folder.pop_back();
  testbed::SaveLayout saves{std::u16string(folder.begin(), folder.end()), std::filesystem::path(folder)};
  testbed::Win32SaveIo saveIo;
  std::vector<testbed::Command> commands{testbed::WindowCommand(window), testbed::KeyCommand(),
                                         testbed::OverlayCommand(), testbed::SaveCommand(saveIo, saves),
                                         testbed::SavesCommand(saves), testbed::CrashCommand(),
                                         testbed::BridgeCommand(loader)};
  for (auto& c : testbed::GameCommands(*world)) commands.push_back(std::move(c));
  testbed::Console console(std::move(commands));
  std::thread([&console, hwnd] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      PendingCommand pending{&console, line};
      SendMessageW(hwnd, kRunCommand, 0, reinterpret_cast<LPARAM>(&pending));
      std::cout << pending.reply.Line() << std::endl;
      if (pending.quit) break;
    }
    // End of input, or quit: end the game like a player closing its window.
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
  }).detach();

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::cout.flush();
  // Returning ends the process normally: the bridge sees its process detach.
  return 0;
}
