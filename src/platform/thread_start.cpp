#include "platform/thread_start.hpp"

#include <atomic>

#include "platform/thread_name.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

std::atomic<std::int32_t> g_live{0};

}  // namespace

namespace thread_start {

std::unique_ptr<Start> Prepare(const char* name, std::function<void()> body) {
  auto start = std::make_unique<Start>(Start{name, std::move(body)});
  g_live.fetch_add(1);
  return start;
}

void Abandon() { g_live.fetch_sub(1); }

void Run(void* parameter) {
  std::unique_ptr<Start> start(static_cast<Start*>(parameter));
  NameCurrentThread(start->name);
  try {
    start->body();
  } catch (...) {
    // A thread of ours never takes the game down.
  }
}

void Leave() { g_live.fetch_sub(1); }

std::atomic<std::int32_t>& LiveCount() { return g_live; }

}  // namespace thread_start

std::int32_t LiveThreads() { return g_live.load(); }

}  // namespace platform
