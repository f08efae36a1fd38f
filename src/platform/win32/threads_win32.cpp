#include <windows.h>

#include <atomic>
#include <memory>
#include <system_error>

#include "platform/thread_name.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

std::atomic<std::int32_t> g_live{0};

struct ThreadStart {
  const char* name;
  std::function<void()> body;
};

DWORD WINAPI ThreadEntry(void* parameter) {
  {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    NameCurrentThread(start->name);
    try {
      start->body();
    } catch (...) {
      // A thread of ours never takes the game down.
    }
  }
  // The count falls as the last thing done in our code: ExitThread does not
  // return here, so once an unload has seen the count reach zero, this thread
  // never runs an instruction of the library again, even while it waits for
  // the loader to let it finish.
  g_live.fetch_sub(1);
  ExitThread(0);
}

}  // namespace

void StartThread(const char* name, std::function<void()> body) {
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
  g_live.fetch_add(1);
  HANDLE thread = CreateThread(nullptr, 0, ThreadEntry, start.get(), 0, nullptr);
  if (thread == nullptr) {
    DWORD error = GetLastError();
    g_live.fetch_sub(1);
    throw std::system_error(static_cast<int>(error), std::system_category(), "CreateThread");
  }
  start.release();  // the thread owns it now
  CloseHandle(thread);
}

std::int32_t LiveThreads() { return g_live.load(); }

void KeepModuleLoaded(ModuleHandle module) {
  HMODULE pinned = nullptr;
  (void)GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           static_cast<LPCWSTR>(module), &pinned);
}

void StopThreadNotifications(ModuleHandle module) { DisableThreadLibraryCalls(static_cast<HMODULE>(module)); }

}  // namespace platform
