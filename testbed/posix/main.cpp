// The stand-in game on Linux: links the bridge in, maps its own PE image (the
// game's code and static pointers) and registers it as the main module, shows
// its "window" through the platform stand-in, runs the game's thread and the
// attach and detach entries around its console.
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "core/bridge.hpp"
#include "overlay/overlay.hpp"
#include "platform/clock.hpp"
#include "platform/standin.hpp"
#include "testbed/bridge_command.hpp"
#include "testbed/console.hpp"
#include "testbed/crash_command.hpp"
#include "testbed/game/game_code.hpp"
#include "testbed/game/game_commands.hpp"
#include "testbed/game/game_thread.hpp"
#include "testbed/game/game_world.hpp"
#include "testbed/game_window.hpp"
#include "testbed/key_command.hpp"
#include "testbed/overlay_command.hpp"
#include "testbed/options.hpp"
#include "testbed/posix/mapped_image.hpp"
#include "testbed/posix/save_io_posix.hpp"
#include "testbed/save_game.hpp"

namespace {

class StandinWindow final : public testbed::GameWindow {
 public:
  StandinWindow() {
    platform::standin::Window w;
    w.processId = platform::CurrentProcessId();
    w.className = "MorvaneTestbed";
    w.x = 40;
    w.y = 40;
    // A real game's window: room for the game's values beside the overlay.
    w.clientWidth = 1280;
    w.clientHeight = 720;
    handle_ = platform::standin::AddWindow(w);
  }
  void Hide() override { Change([](auto& w) { w.visible = false; }); }
  void Show() override {
    Change([](auto& w) {
      w.visible = true;
      w.minimized = false;
    });
  }
  void Minimize() override { Change([](auto& w) { w.minimized = true; }); }
  void ResizeClient(int width, int height) override {
    Change([&](auto& w) {
      w.clientWidth = width;
      w.clientHeight = height;
    });
  }
  void MoveClient(int x, int y) override {
    Change([&](auto& w) {
      w.x = x;
      w.y = y;
    });
  }

  std::string Describe() const override {
    platform::standin::Window w;
    if (!platform::standin::GetWindow(handle_, w)) return "gone";
    return "visible=" + std::to_string(w.visible) + " minimized=" + std::to_string(w.minimized) +
           " client=" + std::to_string(w.clientWidth) + "x" + std::to_string(w.clientHeight) +
           " origin=" + std::to_string(w.x) + "," + std::to_string(w.y);
  }

 private:
  template <typename F>
  void Change(F change) {
    platform::standin::Window w;
    if (!platform::standin::GetWindow(handle_, w)) return;
    change(w);
    platform::standin::UpdateWindow(handle_, w);
  }
  platform::WindowHandle handle_ = nullptr;
};

// Reads one line from standard input, giving up at the deadline (0: none).
// Returns false at end of input or when the deadline passed.
bool ReadLine(std::string& line, std::uint64_t deadline, bool& timedOut) {
  line.clear();
  timedOut = false;
  for (;;) {
    if (deadline != 0 && platform::TickCount64() >= deadline) {
      timedOut = true;
      return false;
    }
    pollfd fd{STDIN_FILENO, POLLIN, 0};
    int ready = poll(&fd, 1, 100);
    if (ready <= 0) continue;
    char c = 0;
    ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    if (c != '\r') line.push_back(c);
  }
}

int bridgeToken = 0;  // the bridge's "module handle" on Linux: any address of ours

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = testbed::ParseOptions(argc, argv, error);
  if (!options) {
    std::cerr << "morvane-testbed: " << error << "\n" << testbed::Usage(argv[0], true);
    return 2;
  }
  if (options->help) {
    std::cout << testbed::Usage(argv[0], true);
    return 0;
  }
  const testbed::GameBuild build = *testbed::GameBuildNumbered(options->gameBuild);
  if (!options->writeImage.empty()) {
    // The executable as it lies on the disk: this image is laid out with its
    // file alignment equal to its section alignment, so it is its own file.
    testbed::PeImageBuilder builder;
    testbed::AddGameCode(builder, build);
    testbed::AddFileImports(builder);
    const testbed::PeImage image = builder.Build();
    std::ofstream out(options->writeImage, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
    out.close();
    if (!out) {
      std::cerr << "morvane-testbed: could not write '" << options->writeImage << "'\n";
      return 1;
    }
    std::cout << "ok wrote game build " << options->gameBuild << " (" << image.bytes.size() << " bytes) to "
              << options->writeImage << std::endl;
    return 0;
  }
  std::error_code ec;
  std::filesystem::path gameDir =
      std::filesystem::absolute(options->gameDir.empty() ? std::filesystem::path(".") : std::filesystem::path(options->gameDir), ec);
  if (ec || !std::filesystem::is_directory(gameDir)) {
    std::cerr << "morvane-testbed: game folder '" << options->gameDir << "' does not exist\n";
    return 2;
  }
  gameDir = gameDir.lexically_normal();
  std::string dir = gameDir.string();
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();

  // The game's image, packed until the start-up is over. Image and world are
  // never freed: the bridge's threads may read them until the process ends.
  testbed::PeImageBuilder builder;
  testbed::AddGameCode(builder, build);
  testbed::AddFileImports(builder);
  testbed::PeImage image = builder.Build();
  testbed::TogglePacking(image.bytes.data() + image.Rva(testbed::kGameCodeBegin),
                         image.bytes.data() + image.Rva(testbed::kGameCodeEnd));
  static testbed::MappedImage* const mapped = new testbed::MappedImage(image);
  if (!mapped->ok()) {
    std::cerr << "morvane-testbed: could not map the game's image\n";
    return 1;
  }
  testbed::StaticPointers pointers = testbed::ImagePointers(*mapped);
  static testbed::GameWorld* const world = new testbed::GameWorld(pointers, testbed::SteadyMilliseconds());
  // The game's code here is bytes in a mapped image: no unwind data, no
  // exception handlers of its own, and Linux has no debug output to write to.
  testbed::NpcMisbehaviourParts parts;
  parts.missingReason = "not in the linux game: its code has no exception handlers or unwind data, and there is no "
                        "debug output";
  world->SetNpcMisbehaviourParts(parts);

  platform::standin::SetExecutablePath(dir + "/morvane-testbed");
  platform::standin::SetModulePath(dir + "/morvane_sb_tcp.so");
  platform::standin::SetMainModule(mapped->base());
  // The game's folder is "C:\\Game" to the game, and its current folder.
  platform::standin::SetGameFolder(u"C:\\Game", dir);
  platform::standin::SetCurrentFolder(u"C:\\Game");
  StandinWindow window;
  core::BridgeAttach(&bridgeToken);
  // The bridge is linked in: unloading and loading it run the library's
  // detach and attach, as the loader would.
  static bool bridgeLoaded = true;
  testbed::BridgeLoader loader{[]() -> std::string {
                                 if (bridgeLoaded) return "the bridge is already loaded";
                                 core::BridgeAttach(&bridgeToken);
                                 bridgeLoaded = true;
                                 return {};
                               },
                               []() -> std::string {
                                 if (!bridgeLoaded) return "the bridge is not loaded";
                                 core::BridgeDetach(false);
                                 bridgeLoaded = false;
                                 return {};
                               }};

  testbed::GameThread game(*world, static_cast<std::uint64_t>(options->bootMs), [] {
    mapped->PatchCode([] {
      testbed::TogglePacking(mapped->At(testbed::kGameCodeBegin), mapped->At(testbed::kGameCodeEnd));
    });
  });

  // The game's saves: "C:\Game" is the game folder, reached through the import table.
  static const testbed::SaveLayout saves{u"C:\\Game", gameDir};
  testbed::SetStandinGameFolder(saves);
  auto entry = [](const char* label) { return reinterpret_cast<const std::uint64_t*>(mapped->At(label)); };
  static testbed::ImportTableSaveIo saveIo({entry(testbed::kCreateFileEntry), entry(testbed::kCreateDirectoryEntry),
                                            entry(testbed::kMoveFileExEntry), entry(testbed::kDeleteFileEntry)});
  std::vector<testbed::Command> commands{testbed::WindowCommand(window), testbed::KeyCommand(),
                                         testbed::OverlayCommand(), testbed::SaveCommand(saveIo, saves),
                                         testbed::SavesCommand(saves), testbed::CrashCommand(),
                                         testbed::BridgeCommand(loader)};
  for (auto& c : testbed::GameCommands(*world)) commands.push_back(std::move(c));
  testbed::Console console(std::move(commands));
  std::uint64_t deadline = options->seconds > 0 ? platform::TickCount64() + options->seconds * 1000ull : 0;
  std::string line;
  bool timedOut = false;
  while (ReadLine(line, deadline, timedOut)) {
    if (line.empty()) continue;
    bool quit = false;
    std::cout << console.Execute(line, quit).Line() << std::endl;
    if (quit) break;
  }
  if (bridgeLoaded) core::BridgeDetach(false);
  return 0;
}
