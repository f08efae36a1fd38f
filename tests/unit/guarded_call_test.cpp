// Guarded calls into code written for the Windows x64 convention: arguments
// arrive where that convention puts them, and any fault during the call ends it
// with every register the caller relies on intact.
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/process_memory.hpp"

namespace {

std::uint64_t seenFirst = 0;
std::uint64_t seenSecond = 0;

__attribute__((ms_abi)) std::uint64_t Record(std::uint64_t first, std::uint64_t second) {
  seenFirst = first;
  seenSecond = second;
  return first + second;
}

// Machine code in an executable page of its own.
class Code {
 public:
  explicit Code(const std::vector<std::uint8_t>& bytes) {
    page_ = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::memcpy(page_, bytes.data(), bytes.size());
    mprotect(page_, kPage, PROT_READ | PROT_EXEC);
  }
  ~Code() { munmap(page_, kPage); }
  [[nodiscard]] std::uintptr_t address() const { return reinterpret_cast<std::uintptr_t>(page_); }

 private:
  static constexpr std::size_t kPage = 4096;
  void* page_ = nullptr;
};

// Fills every register the caller keeps, the direction flag and the x87 and
// SSE control words with garbage, then reads address 0x10.
const std::vector<std::uint8_t> kClobberThenFault = {
    0x48, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8,          // mov rbx, imm64
    0x48, 0xBD, 1, 2, 3, 4, 5, 6, 7, 8,          // mov rbp, imm64
    0x48, 0xBE, 1, 2, 3, 4, 5, 6, 7, 8,          // mov rsi, imm64
    0x48, 0xBF, 1, 2, 3, 4, 5, 6, 7, 8,          // mov rdi, imm64
    0x49, 0xBC, 1, 2, 3, 4, 5, 6, 7, 8,          // mov r12, imm64
    0x49, 0xBD, 1, 2, 3, 4, 5, 6, 7, 8,          // mov r13, imm64
    0x49, 0xBE, 1, 2, 3, 4, 5, 6, 7, 8,          // mov r14, imm64
    0x49, 0xBF, 1, 2, 3, 4, 5, 6, 7, 8,          // mov r15, imm64
    0x66, 0x0F, 0x76, 0xF6,                      // pcmpeqd xmm6, xmm6
    0x66, 0x45, 0x0F, 0x76, 0xFF,                // pcmpeqd xmm15, xmm15
    0x6A, 0x00, 0x0F, 0xAE, 0x14, 0x24,          // push 0; ldmxcsr [rsp] (every exception unmasked)
    0xFD,                                        // std
    0x8B, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00,    // mov eax, [0x10]
    0xC3};

TEST(GuardedCall, PassesTwoArgumentsTheWindowsWay) {
  EXPECT_TRUE(platform::GuardedCall(reinterpret_cast<std::uintptr_t>(&Record), 0x1122334455667788ull, 1));
  EXPECT_EQ(seenFirst, 0x1122334455667788ull);
  EXPECT_EQ(seenSecond, 1u);
  EXPECT_FALSE(platform::GuardedCall(0, 1, 2));
}

TEST(GuardedCall, AFaultEndsTheCallAndTheCallerGoesOn) {
  Code reads0x10({0x8B, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00, 0xC3});
  Code clobbers(kClobberThenFault);
  Code illegal({0x0F, 0x0B});  // ud2
  Code divides({0x31, 0xC9, 0xF7, 0xF1, 0xC3});  // xor ecx, ecx; div ecx
  Code nothing({0xC3});
  void* noAccess = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

  EXPECT_FALSE(platform::GuardedCall(reads0x10.address(), 0, 0));
  EXPECT_FALSE(platform::GuardedCall(illegal.address(), 0, 0));
  EXPECT_FALSE(platform::GuardedCall(divides.address(), 0, 0));
  EXPECT_FALSE(platform::GuardedCall(reinterpret_cast<std::uintptr_t>(noAccess), 0, 0));
  EXPECT_TRUE(platform::GuardedCall(nothing.address(), 0, 0));

  // Values the compiler keeps in the caller's registers across the calls.
  volatile std::uint64_t seed = 7;
  std::uint64_t a = seed, b = seed * 3, c = seed * 5, d = seed * 11, e = seed * 13;
  std::uint64_t wa = a, wb = b, wc = c, wd = d, we = e;
  double x = static_cast<double>(seed) / 3.0, wx = x;
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(platform::GuardedCall(clobbers.address(), 0, 0));
    a = a * 3 + 1, b ^= a, c += b, d -= c, e = e * 7 + d, x = x * 1.5 + 0.25;
    wa = wa * 3 + 1, wb ^= wa, wc += wb, wd -= wc, we = we * 7 + wd, wx = wx * 1.5 + 0.25;
  }
  EXPECT_EQ(a, wa);
  EXPECT_EQ(b, wb);
  EXPECT_EQ(c, wc);
  EXPECT_EQ(d, wd);
  EXPECT_EQ(e, we);
  EXPECT_EQ(x, wx);
  EXPECT_EQ(__builtin_ia32_readeflags_u64() & 0x400, 0u) << "the direction flag is clear again";
  EXPECT_EQ(__builtin_ia32_stmxcsr() & 0x1F80u, 0x1F80u) << "floating-point exceptions are masked again";
  // Copies still work after the flags were spoiled inside the call.
  char from[64], to[64] = {};
  std::memset(from, 0x5A, sizeof from);
  std::memcpy(to, from, sizeof to);
  EXPECT_EQ(std::memcmp(from, to, sizeof to), 0);
  munmap(noAccess, 4096);
}

TEST(GuardedCall, EveryThreadIsGuardedAtOnce) {
  Code reads0x10({0x8B, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00, 0xC3});
  Code nothing({0xC3});
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const bool faults = (i + t) % 2 == 0;
        if (platform::GuardedCall(faults ? reads0x10.address() : nothing.address(), 0, 0) == faults) wrong.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(GuardedCallDeathTest, FaultsOutsideACallStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Code nothing({0xC3});
  ASSERT_TRUE(platform::GuardedCall(nothing.address(), 0, 0));  // the guard is in place
  Code illegal({0x0F, 0x0B});
  EXPECT_DEATH(reinterpret_cast<void (*)()>(illegal.address())(), "");
}

}  // namespace
