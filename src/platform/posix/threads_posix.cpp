#include <pthread.h>

#include <cerrno>
#include <system_error>

#include "platform/posix/standin_state.hpp"
#include "platform/standin.hpp"
#include "platform/thread_start.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

void* ThreadEntry(void* start) {
  thread_start::Run(start);
  thread_start::Leave();
  return nullptr;
}

}  // namespace

void StartThread(const char* name, std::function<void()> body) {
  if (standin::ThreadRefused(name)) throw std::system_error(EAGAIN, std::generic_category(), "pthread_create");
  pthread_attr_t attributes;
  if (int error = pthread_attr_init(&attributes); error != 0) {
    throw std::system_error(error, std::generic_category(), "pthread_attr_init");
  }
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  auto start = thread_start::Prepare(name, std::move(body));
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, ThreadEntry, start.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) {
    thread_start::Abandon();
    throw std::system_error(error, std::generic_category(), "pthread_create");
  }
  start.release();  // the thread owns it now
}

void KeepModuleLoaded(ModuleHandle) {}

bool HoldModule(ModuleHandle) { return !standin::State().ModuleHoldRefused(); }

void ReleaseModuleHold() {}

void StopThreadNotifications(ModuleHandle) {}

}  // namespace platform
