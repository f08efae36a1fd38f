#pragma once
// What both platforms' StartThread share: the count of our threads and the
// body a new thread runs. Each platform only makes the thread and ends it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace platform::thread_start {

struct Start {
  const char* name;
  std::function<void()> body;
};

// Counts the thread before the system makes it; Abandon when it could not.
std::unique_ptr<Start> Prepare(const char* name, std::function<void()> body);
void Abandon();
// On the new thread: names it and runs its body (an exception that leaves the
// body ends it quietly), then frees start. The count still holds the thread.
void Run(void* start);
// The thread's last step in our code: after it, nothing of the library runs on it.
void Leave();
// The count itself, for a platform that counts its threads out in code of its own.
std::atomic<std::int32_t>& LiveCount();

}  // namespace platform::thread_start
