// Faults that are not the bridge's go to the handler the process had before,
// as the system would have delivered them; without one, the process ends with
// the signal. Each case runs in a fresh process (a death test), where that
// handler is installed before the bridge's.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/process_memory.hpp"

namespace {

volatile std::uintptr_t firstPage = 16;

// A read of the unmapped first page, outside any guard.
void FaultOutsideGuards() {
  volatile int value = *reinterpret_cast<volatile int*>(firstPage);
  (void)value;
}

// The bridge's handler, installed after what the test put there.
void InstallBridgeHandler() {
  std::uint64_t from = 1, to = 0;
  ASSERT_TRUE(platform::GuardedCopy(&to, &from, sizeof to));
}

bool Blocked(int signal) {
  sigset_t current;
  pthread_sigmask(SIG_BLOCK, nullptr, &current);
  return sigismember(&current, signal) == 1;
}

void WithInfo(int signal, siginfo_t* info, void*) {
  // Its own mask (SIGUSR1) and the signal itself are blocked; the address is the fault's.
  const bool right = signal == SIGSEGV && Blocked(SIGUSR1) && Blocked(SIGSEGV) &&
                     reinterpret_cast<std::uintptr_t>(info->si_addr) == firstPage;
  _exit(right ? 42 : 1);
}

void Plain(int signal) { _exit(signal == SIGSEGV && Blocked(SIGUSR2) ? 43 : 1); }

void Install(void (*withInfo)(int, siginfo_t*, void*), void (*plain)(int), int blocked) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, blocked);
  if (withInfo != nullptr) {
    action.sa_sigaction = withInfo;
    action.sa_flags = SA_SIGINFO;
  } else {
    action.sa_handler = plain;
  }
  sigaction(SIGSEGV, &action, nullptr);
}

class FaultHandOver : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(FaultHandOver, APreviousHandlerGetsTheFaultInItsOwnFormAndMask) {
  EXPECT_EXIT(
      {
        Install(WithInfo, nullptr, SIGUSR1);
        InstallBridgeHandler();
        FaultOutsideGuards();
      },
      ::testing::ExitedWithCode(42), "");
  EXPECT_EXIT(
      {
        Install(nullptr, Plain, SIGUSR2);
        InstallBridgeHandler();
        FaultOutsideGuards();
      },
      ::testing::ExitedWithCode(43), "");
}

TEST_F(FaultHandOver, WithoutAPreviousHandlerTheProcessEndsWithTheSignal) {
  for (void (*before)(int) : {SIG_DFL, SIG_IGN}) {
    EXPECT_EXIT(
        {
          Install(nullptr, before, SIGUSR1);
          InstallBridgeHandler();
          FaultOutsideGuards();
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    // A signal another process sends is not lost either.
    EXPECT_EXIT(
        {
          Install(nullptr, before, SIGUSR1);
          InstallBridgeHandler();
          raise(SIGSEGV);
          _exit(0);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
  }
}

}  // namespace
