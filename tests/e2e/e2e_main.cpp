// Entry of the end-to-end tests. Tests of the linux build run each in a network
// namespace of their own (MORVANE_E2E_ISOLATE=1, set by CTest); tests of the
// windows build share the one that scripts/test made for Wine's server, which
// owns the sockets of every Wine process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/net_isolation.hpp"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (const char* isolate = std::getenv("MORVANE_E2E_ISOLATE"); isolate != nullptr && std::strcmp(isolate, "1") == 0) {
    if (!testing_support::IsolateNetwork()) {
      std::fprintf(stderr, "note: no private network namespace; tests share the machine's loopback\n");
    }
  }
  return RUN_ALL_TESTS();
}
