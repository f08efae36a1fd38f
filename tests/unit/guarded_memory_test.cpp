// Guarded reads and writes against memory that cannot be read or written.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "game/guarded_memory.hpp"
#include "platform/process_memory.hpp"

namespace {

using game::Address;

std::uint64_t dummyData = 1;

// Pages mapped for one test, each with its own protection.
class Pages {
 public:
  explicit Pages(std::size_t count) : size_(count * PageSize()) {
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    EXPECT_NE(p, MAP_FAILED);
    base_ = static_cast<std::uint8_t*>(p);
    for (std::size_t i = 0; i < size_; ++i) base_[i] = static_cast<std::uint8_t>(i * 7 + 1);
  }
  ~Pages() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  static std::size_t PageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }
  std::uint8_t* page(std::size_t i) const { return base_ + i * PageSize(); }
  Address at(std::size_t pageIndex, std::size_t offset = 0) const {
    return reinterpret_cast<Address>(page(pageIndex) + offset);
  }
  void Protect(std::size_t i, int protection) const { ASSERT_EQ(mprotect(page(i), PageSize(), protection), 0); }
  void Unmap(std::size_t i) const { ASSERT_EQ(munmap(page(i), PageSize()), 0); }

 private:
  std::size_t size_;
  std::uint8_t* base_ = nullptr;
};

TEST(GuardedMemory, RefusesNullAddressNullBufferAndZeroLength) {
  std::uint64_t value = 0x1122334455667788;
  std::uint64_t out = 0;
  EXPECT_FALSE(game::ReadMemory(0, &out, 8));
  EXPECT_FALSE(game::WriteMemory(0, &value, 8));
  EXPECT_FALSE(game::ReadMemory(reinterpret_cast<Address>(&value), nullptr, 8));
  EXPECT_FALSE(game::WriteMemory(reinterpret_cast<Address>(&out), nullptr, 8));
  // A zero length touches nothing, even at an address that could not be read.
  EXPECT_FALSE(game::ReadMemory(1, &out, 0));
  EXPECT_FALSE(game::WriteMemory(1, &value, 0));
  EXPECT_EQ(out, 0u);
}

TEST(GuardedMemory, CopiesEveryLengthBothWays) {
  std::array<std::uint8_t, 72> source{};
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(0xA0 + i);
  for (std::size_t length : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 9u, 15u, 16u, 17u, 63u}) {
    for (std::size_t misalign : {0u, 1u, 3u}) {
      std::array<std::uint8_t, 80> read{};
      ASSERT_TRUE(game::ReadMemory(reinterpret_cast<Address>(source.data() + misalign), read.data() + 1, length))
          << length;
      EXPECT_EQ(std::memcmp(read.data() + 1, source.data() + misalign, length), 0) << length;
      EXPECT_EQ(read[0], 0) << "no byte before the destination";
      EXPECT_EQ(read[1 + length], 0) << "no byte after the destination";

      std::array<std::uint8_t, 80> written{};
      ASSERT_TRUE(game::WriteMemory(reinterpret_cast<Address>(written.data() + misalign), source.data(), length));
      EXPECT_EQ(std::memcmp(written.data() + misalign, source.data(), length), 0) << length;
      EXPECT_EQ(written[misalign + length], 0);
    }
  }
}

TEST(GuardedMemory, FaultsBecomeFalse) {
  Pages pages(4);
  pages.Protect(1, PROT_NONE);
  pages.Protect(2, PROT_READ);
  pages.Unmap(3);
  struct Case {
    const char* what;
    Address address;
    bool readable, writable;
  };
  const Case cases[] = {
      {"read-write", pages.at(0, 8), true, true},
      {"no access", pages.at(1, 8), false, false},
      {"read-only", pages.at(2, 8), true, false},
      {"unmapped", pages.at(3, 8), false, false},
      {"kernel half", 0xFFFF800000001000ull, false, false},
      {"non-canonical", 0x0000900000000000ull, false, false},
      {"first page", 8, false, false},
  };
  for (const Case& c : cases) {
    for (std::size_t length : {1u, 2u, 4u, 8u, 3u, 40u}) {
      std::array<std::uint8_t, 40> buffer{};
      EXPECT_EQ(game::ReadMemory(c.address, buffer.data(), length), c.readable) << c.what << " " << length;
      std::array<std::uint8_t, 40> ones;
      ones.fill(0xEE);
      EXPECT_EQ(game::WriteMemory(c.address, ones.data(), length), c.writable) << c.what << " " << length;
    }
  }
  // The read-only page kept its bytes.
  EXPECT_EQ(pages.page(2)[8], static_cast<std::uint8_t>((2 * Pages::PageSize() + 8) * 7 + 1));
}

TEST(GuardedMemory, CopyThatFaultsPartWayKeepsTheBytesBeforeTheFault) {
  Pages pages(2);
  pages.Protect(1, PROT_NONE);
  const std::size_t before = 5;
  const Address start = pages.at(1) - before;
  for (std::size_t length : {8u, 16u, 33u}) {
    std::array<std::uint8_t, 40> read{};
    EXPECT_FALSE(game::ReadMemory(start, read.data(), length)) << length;
    EXPECT_EQ(std::memcmp(read.data(), pages.page(1) - before, before), 0) << length;
    EXPECT_EQ(read[before], 0) << length;

    std::array<std::uint8_t, 40> ones;
    ones.fill(0x5A);
    EXPECT_FALSE(game::WriteMemory(start, ones.data(), length)) << length;
    for (std::size_t i = 0; i < before; ++i) EXPECT_EQ(pages.page(1)[-static_cast<std::ptrdiff_t>(before - i)], 0x5A);
    std::memset(pages.page(1) - before, 0, before);
  }
}

TEST(GuardedMemory, EveryThreadIsGuardedAtOnce) {
  Pages pages(2);
  pages.Protect(1, PROT_NONE);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20000; ++i) {
        std::uint64_t value = 0;
        bool bad = (i + t) % 2 == 0;
        bool ok = game::ReadMemory(bad ? pages.at(1, 64) : pages.at(0, 64), &value, sizeof value);
        if (ok == bad) wrong.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(GuardedMemoryDeathTest, FaultsOutsideTheCopyStillEndTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::uint8_t dummy = 0;
  ASSERT_TRUE(game::ReadMemory(reinterpret_cast<Address>(&dummy), &dummy, 1));  // the guard is in place
  EXPECT_DEATH(
      {
        volatile int* nowhere = nullptr;
        *nowhere = 1;
      },
      "");
}

TEST(MemoryRegions, ReportsMappingsWithWindowsNumbers) {
  Pages pages(4);
  pages.Protect(0, PROT_READ | PROT_EXEC);
  pages.Protect(1, PROT_NONE);
  pages.Protect(2, PROT_READ);
  pages.Unmap(3);
  struct Case {
    Address address;
    std::uint32_t state, protect;
  };
  const Case cases[] = {
      {pages.at(0, 100), platform::kMemCommit, platform::kPageExecuteRead},
      {pages.at(1, 100), platform::kMemCommit, platform::kPageNoAccess},
      {pages.at(2, 100), platform::kMemCommit, platform::kPageReadOnly},
      {reinterpret_cast<Address>(&dummyData), platform::kMemCommit, platform::kPageReadWrite},
  };
  for (const Case& c : cases) {
    platform::MemoryRegion region;
    ASSERT_TRUE(platform::QueryMemoryRegion(c.address, region));
    EXPECT_EQ(region.state, c.state) << std::hex << c.address;
    EXPECT_EQ(region.protect, c.protect) << std::hex << c.address;
    EXPECT_LE(region.base, c.address);
    EXPECT_GT(region.base + region.size, c.address);
  }
  platform::MemoryRegion one;
  ASSERT_TRUE(platform::QueryMemoryRegion(pages.at(1, 100), one));
  EXPECT_EQ(one.base, pages.at(1));
  EXPECT_EQ(one.size, Pages::PageSize());

  // A hole between two mappings: free from its page up to the next mapping.
  Pages holed(3);
  holed.Unmap(1);
  platform::MemoryRegion hole;
  ASSERT_TRUE(platform::QueryMemoryRegion(holed.at(1, 100), hole));
  EXPECT_EQ(hole.state, platform::kMemFree);
  EXPECT_EQ(hole.protect, platform::kPageNoAccess);
  EXPECT_EQ(hole.base, holed.at(1));
  EXPECT_EQ(hole.size, Pages::PageSize());
  platform::MemoryRegion outside;
  EXPECT_FALSE(platform::QueryMemoryRegion(0xFFFF800000000000ull, outside));
}

}  // namespace
