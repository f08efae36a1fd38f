// The bridge's start and stop inside this process, on the stand-in: an optional
// part that cannot start leaves the rest running, and the stop of a bridge that
// is unloaded while the game runs ends every thread of ours.
#include "core/bridge.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/bridge_root.hpp"
#include "game/pe_imports.hpp"
#include "game/save_redirect.hpp"
#include "platform/standin.hpp"
#include "platform/threads.hpp"
#include "support/fake_service.hpp"
#include "support/logger.hpp"
#include "support/pe_import_image.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono_literals;
namespace standin = platform::standin;

bool ThreadsEnd() {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (platform::LiveThreads() != 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class BridgeStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    standin::SetModulePath(dir.str() + "/morvane_sb_tcp.so");
    standin::SetExecutablePath(dir.str() + "/morvane-testbed");
    support::Logger::open(&token);
    // A port of our own: no other test's service hears this bridge.
    bridge.state.linkPort = service.Port().c_str();
  }
  void TearDown() override {
    support::Logger::close();
    standin::Reset();
  }
  std::string Log() const { return testing_support::ReadFile(dir.path() / "morvane_sb_tcp.log"); }

  testing_support::TempDir dir;
  testing_support::FakeService service;
  int token = 0;
  core::BridgeRoot bridge;  // its threads have all ended when the test ends
};

TEST_F(BridgeStartTest, WithoutItsOverlayThreadTheBridgeRunsOnAndItsStopEndsEveryThread) {
  ASSERT_TRUE(ThreadsEnd()) << "threads of earlier tests";
  standin::RefuseThread("sb-overlay");
  core::StartBridge(bridge);
  EXPECT_TRUE(service.Accept(10s)) << "the worker runs and links up: " << Log();

  core::DetachBridge(bridge, false);
  EXPECT_EQ(platform::LiveThreads(), 0);
  EXPECT_TRUE(service.WaitPeerClosed());
  EXPECT_EQ(bridge.state.connector.load(), nullptr);

  const std::string log = Log();
  EXPECT_NE(log.find("[ERROR] could not start the overlay thread: "), std::string::npos) << log;
  EXPECT_NE(log.find("; running without the overlay"), std::string::npos) << log;
  EXPECT_NE(log.find("Morvane Stormbell bridge ready on port"), std::string::npos) << log;
  EXPECT_NE(log.find("Worker thread exiting"), std::string::npos) << log;
  EXPECT_NE(log.find("Morvane Stormbell bridge shutting down"), std::string::npos) << log;
  EXPECT_EQ(log.find("unload: "), std::string::npos) << log;
}

// An unload keeps the save hooks and the library for them; when the library
// cannot stay, the import entries go back instead.
void* MORVANE_WINAPI GameCreateFile(const char16_t*, std::uint32_t, std::uint32_t, void*, std::uint32_t, std::uint32_t,
                                    void*) {
  return nullptr;
}
std::int32_t MORVANE_WINAPI GameCreateDirectory(const char16_t*, void*) { return 1; }

TEST_F(BridgeStartTest, AnUnloadKeepsTheSaveHooksOrWhenTheLibraryCannotStayPutsTheEntriesBack) {
  ASSERT_TRUE(ThreadsEnd()) << "threads of earlier tests";
  testing_support::PeImportImage image(
      {{"kernel32.dll",
        {{"CreateFileW", 0, reinterpret_cast<std::uint64_t>(&GameCreateFile)},
         {"CreateDirectoryW", 0, reinterpret_cast<std::uint64_t>(&GameCreateDirectory)}}}});
  standin::SetMainModule(image.base());
  std::uint64_t* entry = game::FindImportSlot(image.base(), "kernel32.dll", "CreateFileW");
  struct Case {
    bool holdRefused;
    bool hooked;
    const char* line;
  };
  const Case cases[] = {
      {false, true, "[INFO] unload: the save hooks stay in place until the game ends"},
      {true, false, "[WARN] unload: the library cannot stay in memory; the save hooks came off"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    game::SaveRedirect().Reset();
    *entry = reinterpret_cast<std::uint64_t>(&GameCreateFile);
    *game::FindImportSlot(image.base(), "kernel32.dll", "CreateDirectoryW") =
        reinterpret_cast<std::uint64_t>(&GameCreateDirectory);
    game::InstallSaveRedirect(support::Md5("no pack", 7));
    ASSERT_EQ(*entry, reinterpret_cast<std::uint64_t>(&game::CreateFileHook));
    standin::RefuseModuleHold(c.holdRefused);
    core::BridgeRoot root;
    root.state.linkPort = service.Port().c_str();
    core::StartBridge(root);
    core::DetachBridge(root, false);
    EXPECT_EQ(platform::LiveThreads(), 0);
    EXPECT_EQ(*entry == reinterpret_cast<std::uint64_t>(&game::CreateFileHook), c.hooked);
    EXPECT_EQ(game::SaveHooksInPlace(), c.hooked);
    support::Logger::open(&token);
    EXPECT_NE(testing_support::ReadFile(dir.path() / "morvane_sb_tcp.log.prev").find(c.line), std::string::npos)
        << testing_support::ReadFile(dir.path() / "morvane_sb_tcp.log.prev");
  }
  game::SaveRedirect().Reset();
}

}  // namespace
