// The signature scanner: region-wise semantics on crafted memory, every search
// against the literal reference loop, and the real memory of this process.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <vector>

#include "bench/literal_scan.hpp"
#include "game/signature_scan.hpp"

namespace {

using game::Address;
using game::ScanKernel;
using platform::MemoryRegion;

constexpr std::uint32_t kCommit = platform::kMemCommit;
constexpr std::uint32_t kRX = platform::kPageExecuteRead;
constexpr std::uint32_t kRW = platform::kPageReadWrite;

// A pattern written as hex bytes, "??" for any byte.
struct Pattern {
  std::vector<std::uint8_t> bytes;
  std::string mask;

  explicit Pattern(const std::string& text) {
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
      if (word == "??") {
        bytes.push_back(0);
        mask += '?';
      } else {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(word, nullptr, 16)));
        mask += 'x';
      }
    }
  }
  Pattern(std::vector<std::uint8_t> b, std::string m) : bytes(std::move(b)), mask(std::move(m)) {}
  [[nodiscard]] game::Signature signature() const { return game::Signature{bytes.data(), mask}; }
};

struct RegionSpec {
  std::size_t size;
  std::uint32_t state = kCommit;
  std::uint32_t protect = kRX;
};

// A buffer cut into regions as the region query reports them. Addresses outside
// the buffer cannot be queried.
class CraftedMemory {
 public:
  explicit CraftedMemory(const std::vector<RegionSpec>& regions, std::uint8_t fill = 0x90) {
    std::size_t total = 0;
    for (const RegionSpec& r : regions) {
      regions_.push_back({total, r});
      total += r.size;
    }
    bytes_.assign(total, fill);
  }

  [[nodiscard]] Address base() const { return reinterpret_cast<Address>(bytes_.data()); }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

  // Writes the pattern's bytes at offset, wildcards as given by filler.
  void Plant(std::size_t offset, const Pattern& p, std::uint8_t wildcard = 0xEE) {
    for (std::size_t i = 0; i < p.bytes.size() && offset + i < bytes_.size(); ++i) {
      bytes_[offset + i] = p.mask[i] == 'x' ? p.bytes[i] : wildcard;
    }
  }

  [[nodiscard]] game::RegionQuery Query() const {
    return [this](Address address, MemoryRegion& region) {
      if (address < base() || address >= base() + bytes_.size()) return false;
      std::size_t offset = address - base();
      for (const auto& [start, layout] : regions_) {
        if (offset >= start && offset < start + layout.size) {
          region = MemoryRegion{base() + start, layout.size, layout.state, layout.protect};
          return true;
        }
      }
      return false;
    };
  }

  [[nodiscard]] game::ModuleRange All() const { return {base(), bytes_.size()}; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::vector<std::pair<std::size_t, RegionSpec>> regions_;
};

std::vector<ScanKernel> Kernels() {
  std::vector<ScanKernel> kernels;
  for (ScanKernel k : {ScanKernel::Scalar, ScanKernel::Sse2, ScanKernel::Avx2}) {
    if (game::ScanKernelAvailable(k)) kernels.push_back(k);
  }
  return kernels;
}

const char* Name(ScanKernel k) {
  switch (k) {
    case ScanKernel::Scalar: return "scalar";
    case ScanKernel::Sse2: return "sse2";
    case ScanKernel::Avx2: return "avx2";
    default: return "best";
  }
}

struct ScanCase {
  const char* what;
  std::vector<RegionSpec> regions;
  std::vector<std::size_t> plants;
  std::string pattern;
  long expected;  // offset of the match, -1 for none
  std::size_t rangeStart = 0;
  std::size_t rangeLength = 0;  // 0: up to the end of the buffer
};

const char* kSig = "48 8B 05 ?? ?? ?? ?? 48 85 C0 74 05 48 8B 40 ?? C3";  // 17 bytes

TEST(ScanSignature, RegionWiseSemantics) {
  const std::vector<ScanCase> cases = {
      {"twice: the lower address wins", {{256}}, {200, 40}, kSig, 40},
      {"first byte of the range", {{256}}, {0}, kSig, 0},
      {"last start of a region", {{100}, {100, kCommit, kRW}}, {83}, kSig, 83},
      {"only in a non-executable region", {{128, kCommit, kRW}, {128}}, {10}, kSig, -1},
      {"in data and in code: the code one", {{128, kCommit, kRW}, {128}}, {10, 150}, kSig, 150},
      {"straddling two executable regions", {{100}, {100}}, {90}, kSig, -1},
      {"straddling, then whole in the next region", {{100}, {100}}, {90, 150}, kSig, 150},
      {"regions shorter than the pattern", {{16}, {16}, {100, kCommit, kRW}}, {0, 16}, kSig, -1},
      {"guard bit skipped", {{64, kCommit, kRX | platform::kPageGuard}, {64}}, {10, 80}, kSig, 80},
      {"no-access bit skipped", {{64, kCommit, platform::kPageNoAccess | kRX}, {64}}, {10, 80}, kSig, 80},
      {"reserved skipped", {{64, platform::kMemReserve, kRX}, {64}}, {10, 80}, kSig, 80},
      {"free skipped", {{64, platform::kMemFree, kRX}, {64}}, {10, 80}, kSig, 80},
      {"read-only skipped", {{64, kCommit, platform::kPageReadOnly}, {64}}, {10, 80}, kSig, 80},
      {"execute only", {{64, kCommit, platform::kPageExecute}}, {10}, kSig, 10},
      {"execute read-write", {{64, kCommit, platform::kPageExecuteReadWrite}}, {10}, kSig, 10},
      {"execute write-copy", {{64, kCommit, platform::kPageExecuteWriteCopy}}, {10}, kSig, 10},
      {"empty mask", {{64}}, {10}, "", -1},
      {"leading wildcards count in the match", {{64}}, {20}, "?? ?? ?? 8B 05", 20},
      {"trailing wildcards must fit in the region", {{64}, {64, kCommit, kRW}}, {61}, "48 8B 05 ?? ??", -1},
      {"trailing wildcards at the very end", {{64}, {64, kCommit, kRW}}, {59}, "48 8B 05 ?? ??", 59},
      {"all wildcards: the first start of the first region long enough", {{4}, {64, kCommit, kRW}, {64}}, {},
       "?? ?? ?? ?? ??", 68},
      {"before the range start: not found", {{256}}, {10}, kSig, -1, 20, 200},
      {"crossing the range end: not found", {{256}}, {210}, kSig, -1, 20, 200},
      {"inside a range that starts mid-region", {{256}}, {10, 100}, kSig, 100, 20, 200},
      {"range beyond what can be queried", {{64}}, {}, kSig, -1, 0, 1 << 20},
  };
  for (ScanKernel kernel : Kernels()) {
    for (const ScanCase& c : cases) {
      CraftedMemory memory(c.regions);
      Pattern p(c.pattern);
      for (std::size_t at : c.plants) memory.Plant(at, p);
      game::ModuleRange range{memory.base() + c.rangeStart, c.rangeLength ? c.rangeLength : memory.size()};
      Address hit = game::ScanSignature(range, p.signature(), memory.Query(), kernel);
      long offset = hit == 0 ? -1 : static_cast<long>(hit - memory.base());
      EXPECT_EQ(offset, c.expected) << c.what << " (" << Name(kernel) << ")";
      EXPECT_EQ(hit, bench::LiteralScan(range, p.signature(), memory.Query())) << c.what;
    }
  }
}

TEST(ScanSignature, NothingWithoutABaseARangeOrAQuery) {
  CraftedMemory memory(std::vector<RegionSpec>{{64}});
  Pattern p(kSig);
  memory.Plant(0, p);
  EXPECT_EQ(game::ScanSignature({0, 64}, p.signature(), memory.Query()), 0u);
  EXPECT_EQ(game::ScanSignature({memory.base(), 0}, p.signature(), memory.Query()), 0u);
  EXPECT_EQ(game::ScanSignature(memory.All(), p.signature(), game::RegionQuery{}), 0u);
  // A query whose region ends before the cursor would never move on.
  auto stuck = [&](Address, MemoryRegion& r) {
    r = MemoryRegion{memory.base() - 4096, 16, kCommit, kRX};
    return true;
  };
  EXPECT_EQ(game::ScanSignature(memory.All(), p.signature(), stuck), 0u);
}

// Random regions, protections, signatures and plants: every search finds what
// the literal loop finds.
TEST(ScanSignature, AgreesWithTheLiteralLoop) {
  std::mt19937_64 rng(20261212);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const std::uint32_t protections[] = {platform::kPageNoAccess, platform::kPageReadOnly, kRW,
                                       platform::kPageWriteCopy, platform::kPageExecute, kRX,
                                       platform::kPageExecuteReadWrite, platform::kPageExecuteWriteCopy};
  const std::vector<ScanKernel> kernels = Kernels();
  std::size_t found = 0;
  for (int iteration = 0; iteration < 4000; ++iteration) {
    // Few byte values, so that partial matches are everywhere.
    std::vector<std::uint8_t> alphabet;
    for (std::size_t i = 0, n = 2 + pick(4); i < n; ++i) alphabet.push_back(static_cast<std::uint8_t>(rng()));

    const std::size_t total = pick(10) == 0 ? 2000 + pick(30000) : 1 + pick(700);
    std::vector<RegionSpec> regions;
    for (std::size_t left = total; left > 0;) {
      std::size_t size = std::min(left, 1 + pick(pick(4) == 0 ? total : 200));
      RegionSpec r{size};
      r.state = pick(8) == 0 ? (pick(2) ? platform::kMemReserve : platform::kMemFree) : kCommit;
      r.protect = pick(3) == 0 ? kRX : protections[pick(8)];
      if (pick(12) == 0) r.protect |= platform::kPageGuard;
      regions.push_back(r);
      left -= size;
    }
    CraftedMemory memory(regions);
    for (auto& b : memory.bytes()) b = alphabet[pick(alphabet.size())];

    const std::size_t n = pick(6) == 0 ? 1 + pick(3) : 1 + pick(32);
    std::vector<std::uint8_t> bytes(n);
    std::string mask(n, 'x');
    for (std::size_t i = 0; i < n; ++i) {
      bytes[i] = alphabet[pick(alphabet.size())];
      if (pick(4) == 0) mask[i] = '?';
    }
    if (pick(4) == 0) mask[0] = '?';
    if (pick(4) == 0) mask[n - 1] = '?';
    if (pick(40) == 0) mask.assign(n, '?');
    Pattern p(bytes, mask);

    // Copies at region edges, straddling boundaries, and anywhere.
    std::size_t start = 0;
    for (const RegionSpec& r : regions) {
      if (pick(3) == 0) memory.Plant(start, p, alphabet[0]);
      if (pick(3) == 0 && r.size >= n) memory.Plant(start + r.size - n, p, alphabet[0]);
      if (pick(3) == 0 && start >= n / 2) memory.Plant(start - n / 2, p, alphabet[0]);
      start += r.size;
    }
    for (std::size_t i = 0, k = pick(3); i < k; ++i) memory.Plant(pick(total), p, alphabet[0]);

    game::ModuleRange range = memory.All();
    if (pick(3) == 0) {
      std::size_t from = pick(total);
      range = {memory.base() + from, 1 + pick(total - from)};
    }
    Address expected = bench::LiteralScan(range, p.signature(), memory.Query());
    if (expected != 0) ++found;
    for (ScanKernel kernel : kernels) {
      ASSERT_EQ(game::ScanSignature(range, p.signature(), memory.Query(), kernel), expected)
          << "iteration " << iteration << " kernel " << Name(kernel) << " mask " << mask << " length " << total;
    }
  }
  EXPECT_GT(found, 1000u) << "the cases should find something often";
}

// The real memory of this process: the scanner reads only executable mappings
// and never touches a page it cannot read.
TEST(ScanSignature, RealMemoryOnlyExecutableMappings) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto* base = static_cast<std::uint8_t*>(
      mmap(nullptr, 5 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(base, MAP_FAILED);
  std::memset(base, 0xCC, 5 * page);
  Pattern p(kSig);
  auto plant = [&](std::size_t at) {
    for (std::size_t i = 0; i < p.bytes.size(); ++i) base[at + i] = p.mask[i] == 'x' ? p.bytes[i] : 0;
  };
  plant(2 * page + 100);  // data page
  plant(4 * page - 8);    // straddles the data page and the last code page
  plant(4 * page + 300);  // code page
  ASSERT_EQ(mprotect(base, page, PROT_READ | PROT_EXEC), 0);
  ASSERT_EQ(mprotect(base + page, page, PROT_NONE), 0);
  ASSERT_EQ(mprotect(base + 3 * page, page, PROT_READ | PROT_WRITE), 0);
  ASSERT_EQ(mprotect(base + 4 * page, page, PROT_READ | PROT_EXEC), 0);
  game::ModuleRange range{reinterpret_cast<Address>(base), 5 * page};
  EXPECT_EQ(game::ScanSignature(range, p.bytes.data(), p.mask), reinterpret_cast<Address>(base + 4 * page + 300));
  munmap(base, 5 * page);
}

TEST(ResolveRipTarget, SignedDisplacementFromTheInstructionEnd) {
  alignas(8) std::uint8_t code[16] = {0x48, 0x8B, 0x05, 0xF0, 0xFF, 0xFF, 0xFF, 0x90,
                                      0x48, 0x8B, 0x1D, 0x10, 0x00, 0x00, 0x00, 0x90};
  auto at = reinterpret_cast<Address>(code);
  EXPECT_EQ(game::ResolveRipTarget(at, 3, 7), at + 7 - 16);
  EXPECT_EQ(game::ResolveRipTarget(at + 8, 3, 7), at + 8 + 7 + 16);
  EXPECT_EQ(game::ResolveRipTarget(0, 3, 7), 0u) << "the displacement cannot be read";
}

}  // namespace
