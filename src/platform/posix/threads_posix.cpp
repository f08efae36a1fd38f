#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/standin.hpp"
#include "platform/thread_name.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

std::atomic<std::int32_t> g_live{0};

struct ThreadStart {
  const char* name;
  std::function<void()> body;
};

void* ThreadEntry(void* parameter) {
  {
    std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(parameter));
    NameCurrentThread(start->name);
    try {
      start->body();
    } catch (...) {
      // A thread of ours never takes the game down.
    }
  }
  g_live.fetch_sub(1);
  return nullptr;
}

}  // namespace

void StartThread(const char* name, std::function<void()> body) {
  if (standin::ThreadRefused(name)) throw std::system_error(EAGAIN, std::generic_category(), "pthread_create");
  auto start = std::make_unique<ThreadStart>(ThreadStart{name, std::move(body)});
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_attr_init");
  }
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  g_live.fetch_add(1);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, ThreadEntry, start.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    g_live.fetch_sub(1);
    throw std::system_error(error, std::generic_category(), "pthread_create");
  }
  start.release();  // the thread owns it now
}

std::int32_t LiveThreads() { return g_live.load(); }

void KeepModuleLoaded(ModuleHandle) {}

void StopThreadNotifications(ModuleHandle) {}

}  // namespace platform
