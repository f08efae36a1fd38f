#include <windows.h>

#include <system_error>

#include "platform/thread_start.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

DWORD WINAPI ThreadEntry(void* start) {
  thread_start::Run(start);
  // The count falls as the last thing done in our code: ExitThread does not
  // return here, so once an unload has seen the count reach zero, this thread
  // never runs an instruction of the library again, even while it waits for
  // the loader to let it finish.
  thread_start::Leave();
  ExitThread(0);
}

}  // namespace

void StartThread(const char* name, std::function<void()> body) {
  auto start = thread_start::Prepare(name, std::move(body));
  HANDLE thread = CreateThread(nullptr, 0, ThreadEntry, start.get(), 0, nullptr);
  if (thread == nullptr) {
    DWORD error = GetLastError();
    thread_start::Abandon();
    throw std::system_error(static_cast<int>(error), std::system_category(), "CreateThread");
  }
  start.release();  // the thread owns it now
  CloseHandle(thread);
}

void KeepModuleLoaded(ModuleHandle module) {
  HMODULE pinned = nullptr;
  (void)GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           static_cast<LPCWSTR>(module), &pinned);
}

void StopThreadNotifications(ModuleHandle module) { DisableThreadLibraryCalls(static_cast<HMODULE>(module)); }

}  // namespace platform
