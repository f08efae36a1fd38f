// The bridge's threads: counted from their start until they have left our code,
// whatever their body does.
#include "platform/threads.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool CountFallsTo(std::int32_t count) {
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (platform::LiveThreads() != count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(BridgeThreads, CountedWhileTheyRunAndAfterAThrowGone) {
  // Threads of earlier tests' Connectors end on their own soon after.
  ASSERT_TRUE(CountFallsTo(0));
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  platform::StartThread("sb-test", [&] {
    while (!release) std::this_thread::sleep_for(1ms);
    ran = true;
  });
  platform::StartThread("sb-test-throw", [] { throw std::runtime_error("a thread of ours never ends the process"); });
  EXPECT_GE(platform::LiveThreads(), 1);
  release = true;
  EXPECT_TRUE(CountFallsTo(0));
  EXPECT_TRUE(ran);
}

}  // namespace
