// Thread names: what a debugger (or /proc) shows for the bridge's threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <thread>

#include "platform/thread_name.hpp"

namespace {

std::string NameGiven(const char* name) {
  std::string seen;
  std::thread([&] {
    platform::NameCurrentThread(name);
    char buffer[64] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    seen = buffer;
  }).join();
  return seen;
}

TEST(ThreadName, NamesTheCallingThreadAndCutsLongNamesToWhatLinuxKeeps) {
  EXPECT_EQ(NameGiven("sb-watchdog"), "sb-watchdog");
  EXPECT_EQ(NameGiven("sb-a-name-longer-than-fifteen"), "sb-a-name-longe");
}

}  // namespace
