// The signature scanner.
//
// A region is searched by filtering: two fully known bytes of the pattern, the
// rarest in machine code (byte_frequency.hpp), are compared at 64 starting
// positions at once (per byte, four 16-byte SSE2 compares or two 32-byte AVX2
// ones), and only where both agree is the whole pattern compared. 0x48 and 0x8B begin half of all x86-64 instructions, so anchoring on
// the first byte would verify at almost every position; the rarest pair lets the
// filter run at about the speed of the memory.
#include "game/signature_scan.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "game/byte_frequency.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#define MORVANE_SCAN_X86 1
#endif

// The scan reads the game's code in place while the game's own threads run (a
// game may unpack or patch its code at any time): the searches are exempt from
// the thread sanitizer's race reports, like the guarded copies, which it never sees.
#if defined(__SANITIZE_THREAD__)
#define MORVANE_READS_GAME_MEMORY __attribute__((no_sanitize("thread")))
#else
#define MORVANE_READS_GAME_MEMORY
#endif

namespace game {
namespace {

constexpr std::uint16_t kMzMagic = 0x5A4D;
constexpr std::uint32_t kPeMagic = 0x4550;
constexpr Address kPeHeaderOffsetAt = 0x3C;
constexpr Address kImageSizeInPeHeader = 0x50;
constexpr Address kTimeStampInPeHeader = 0x08;

// A signature prepared for searching: its fully known positions, rarest byte
// first, and the two positions the filter compares.
struct Compiled {
  const std::uint8_t* pattern = nullptr;
  std::size_t length = 0;
  std::vector<std::uint32_t> known;
  std::size_t anchor1 = 0, anchor2 = 0;
  std::uint8_t byte1 = 0, byte2 = 0;
};

Compiled Compile(const Signature& signature) {
  Compiled c;
  c.pattern = signature.pattern;
  c.length = signature.mask.size();
  for (std::size_t i = 0; i < c.length; ++i) {
    if (signature.mask[i] == 'x') c.known.push_back(static_cast<std::uint32_t>(i));
  }
  std::stable_sort(c.known.begin(), c.known.end(), [&](std::uint32_t a, std::uint32_t b) {
    return kCodeByteFrequency[c.pattern[a]] < kCodeByteFrequency[c.pattern[b]];
  });
  if (!c.known.empty()) {
    c.anchor1 = c.known[0];
    c.anchor2 = c.known.size() > 1 ? c.known[1] : c.known[0];
    c.byte1 = c.pattern[c.anchor1];
    c.byte2 = c.pattern[c.anchor2];
  }
  return c;
}

MORVANE_READS_GAME_MEMORY inline bool Verify(const std::uint8_t* at, const Compiled& c) {
  for (std::uint32_t k : c.known) {
    if (at[k] != c.pattern[k]) return false;
  }
  return true;
}

// Every search gets a region of at least c.length bytes with a known byte in the
// pattern, and returns the first matching start or -1. Starts run from 0 to
// length - c.length; no byte outside [data, data + length) is read.
using Search = std::ptrdiff_t (*)(const std::uint8_t* data, std::size_t length, const Compiled& c);

MORVANE_READS_GAME_MEMORY std::ptrdiff_t SearchScalar(const std::uint8_t* data, std::size_t length, const Compiled& c) {
  const std::size_t last = length - c.length;
  std::size_t i = 0;
  while (i <= last) {
    const void* hit = std::memchr(data + i + c.anchor1, c.byte1, last - i + 1);
    if (hit == nullptr) return -1;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - data) - c.anchor1;
    if (data[i + c.anchor2] == c.byte2 && Verify(data + i, c)) return static_cast<std::ptrdiff_t>(i);
    ++i;
  }
  return -1;
}

// Candidates of one block: bit b set means start base + b passed the filter.
MORVANE_READS_GAME_MEMORY inline std::ptrdiff_t CheckBits(std::uint64_t bits, const std::uint8_t* data, std::size_t base, const Compiled& c) {
  while (bits != 0) {
    std::size_t at = base + static_cast<std::size_t>(__builtin_ctzll(bits));
    if (Verify(data + at, c)) return static_cast<std::ptrdiff_t>(at);
    bits &= bits - 1;
  }
  return -1;
}

// The starts after the last whole block.
MORVANE_READS_GAME_MEMORY std::ptrdiff_t SearchTail(const std::uint8_t* data, std::size_t from, std::size_t length, const Compiled& c) {
  for (std::size_t i = from; i + c.length <= length; ++i) {
    if (data[i + c.anchor1] == c.byte1 && data[i + c.anchor2] == c.byte2 && Verify(data + i, c)) {
      return static_cast<std::ptrdiff_t>(i);
    }
  }
  return -1;
}

#if MORVANE_SCAN_X86
constexpr std::size_t kBlock = 64;

MORVANE_READS_GAME_MEMORY std::ptrdiff_t SearchSse2(const std::uint8_t* data, std::size_t length, const Compiled& c) {
  const __m128i v1 = _mm_set1_epi8(static_cast<char>(c.byte1));
  const __m128i v2 = _mm_set1_epi8(static_cast<char>(c.byte2));
  const std::uint8_t* p1 = data + c.anchor1;
  const std::uint8_t* p2 = data + c.anchor2;
  // A block of 64 starts is whole when its last start is a start at all; then
  // every byte it compares lies inside the region.
  const std::size_t starts = length - c.length + 1;
  std::size_t i = 0;
  for (; i + kBlock <= starts; i += kBlock) {
    auto lane = [&](std::size_t at) {
      __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + at)), v1);
      __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p2 + at)), v2);
      return _mm_and_si128(a, b);
    };
    __m128i m0 = lane(i), m1 = lane(i + 16), m2 = lane(i + 32), m3 = lane(i + 48);
    __m128i any = _mm_or_si128(_mm_or_si128(m0, m1), _mm_or_si128(m2, m3));
    if (_mm_movemask_epi8(any) == 0) continue;
    std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m0))) |
                         static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m1))) << 16 |
                         static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m2))) << 32 |
                         static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(m3))) << 48;
    if (std::ptrdiff_t hit = CheckBits(bits, data, i, c); hit >= 0) return hit;
  }
  return SearchTail(data, i, length, c);
}

MORVANE_READS_GAME_MEMORY __attribute__((target("avx2"))) std::ptrdiff_t SearchAvx2(const std::uint8_t* data, std::size_t length,
                                                           const Compiled& c) {
  const __m256i v1 = _mm256_set1_epi8(static_cast<char>(c.byte1));
  const __m256i v2 = _mm256_set1_epi8(static_cast<char>(c.byte2));
  const std::uint8_t* p1 = data + c.anchor1;
  const std::uint8_t* p2 = data + c.anchor2;
  const std::size_t starts = length - c.length + 1;
  std::size_t i = 0;
  for (; i + kBlock <= starts; i += kBlock) {
    __m256i a0 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + i)), v1);
    __m256i b0 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + i)), v2);
    __m256i a1 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + i + 32)), v1);
    __m256i b1 = _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p2 + i + 32)), v2);
    __m256i m0 = _mm256_and_si256(a0, b0);
    __m256i m1 = _mm256_and_si256(a1, b1);
    __m256i any = _mm256_or_si256(m0, m1);
    if (_mm256_testz_si256(any, any)) continue;
    std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m0))) |
                         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(m1))) << 32;
    if (std::ptrdiff_t hit = CheckBits(bits, data, i, c); hit >= 0) return hit;
  }
  return SearchTail(data, i, length, c);
}

bool HasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
#endif

bool Available(ScanKernel kernel) {
  switch (kernel) {
    case ScanKernel::Best:
    case ScanKernel::Scalar: return true;
#if MORVANE_SCAN_X86
    case ScanKernel::Sse2: return true;
    case ScanKernel::Avx2: {
      static const bool avx2 = HasAvx2();
      return avx2;
    }
#else
    case ScanKernel::Sse2:
    case ScanKernel::Avx2: return false;
#endif
  }
  return false;
}

ScanKernel BestKernel() {
  if (Available(ScanKernel::Avx2)) return ScanKernel::Avx2;
  if (Available(ScanKernel::Sse2)) return ScanKernel::Sse2;
  return ScanKernel::Scalar;
}

Search SearchFor(ScanKernel kernel) {
  if (kernel == ScanKernel::Best || !Available(kernel)) kernel = BestKernel();
  switch (kernel) {
#if MORVANE_SCAN_X86
    case ScanKernel::Avx2: return SearchAvx2;
    case ScanKernel::Sse2: return SearchSse2;
#endif
    default: return SearchScalar;
  }
}

// One region's search as a guarded call: the arguments, and its result.
struct GuardedSearch {
  Search search = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  const Compiled* compiled = nullptr;
  std::ptrdiff_t hit = -1;
};

// Entered through platform::GuardedCall, in the Windows x64 convention.
__attribute__((ms_abi)) void RunGuardedSearch(std::uint64_t job, std::uint64_t) {
  auto* s = reinterpret_cast<GuardedSearch*>(static_cast<std::uintptr_t>(job));
  s->hit = s->search(s->data, s->length, *s->compiled);
}

// The search of [data, data + length); false when reading it faulted.
bool SearchGuarded(Search search, const std::uint8_t* data, std::size_t length, const Compiled& c,
                   std::ptrdiff_t& hit) {
  GuardedSearch job{search, data, length, &c, -1};
  if (!platform::GuardedCall(reinterpret_cast<std::uintptr_t>(&RunGuardedSearch),
                             static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&job)), 0)) {
    return false;
  }
  hit = job.hit;
  return true;
}

// How often a region whose read faulted is asked about and searched again.
constexpr int kFaultRetries = 3;

Address SaturatingAdd(Address a, std::uint64_t b) {
  constexpr Address kMax = std::numeric_limits<Address>::max();
  return b > kMax - a ? kMax : a + static_cast<Address>(b);
}

}  // namespace

bool IsScannableRegion(const platform::MemoryRegion& region) {
  return region.state == platform::kMemCommit &&
         (region.protect & (platform::kPageNoAccess | platform::kPageGuard)) == 0 &&
         (region.protect & platform::kPageAnyExecute) != 0;
}

Address ScanSignature(const ModuleRange& range, const Signature& signature, const RegionQuery& query,
                      ScanKernel kernel) {
  const std::size_t n = signature.mask.size();
  if (n == 0 || signature.pattern == nullptr || range.base == 0 || range.size == 0 || !query) return 0;
  const Compiled compiled = Compile(signature);
  const Search search = SearchFor(kernel);
  Address cursor = range.base;
  const Address end = SaturatingAdd(range.base, range.size);
  int retries = 0;
  for (;;) {
    platform::MemoryRegion region;
    if (!query(cursor, region)) return 0;
    const Address regionEnd = std::min(end, SaturatingAdd(region.base, region.size));
    // A region that does not reach past the cursor would never move it on.
    if (regionEnd <= cursor) return 0;
    if (IsScannableRegion(region) && regionEnd - cursor >= n) {
      const auto* data = reinterpret_cast<const std::uint8_t*>(cursor);
      const std::size_t length = regionEnd - cursor;
      std::ptrdiff_t hit = 0;
      if (!compiled.known.empty() && !SearchGuarded(search, data, length, compiled, hit)) {
        // Its protection changed under the read: ask again, or give up on it.
        if (++retries <= kFaultRetries) continue;
        hit = -1;
      }
      if (hit >= 0) return cursor + static_cast<Address>(hit);
    }
    retries = 0;
    cursor = regionEnd;
    if (cursor >= end) return 0;
  }
}

Address ScanSignature(const ModuleRange& range, const Signature& signature) {
  return ScanSignature(range, signature, [](Address address, platform::MemoryRegion& region) {
    return platform::QueryMemoryRegion(address, region);
  });
}

Address ScanSignature(const ModuleRange& range, const std::uint8_t* pattern, std::string_view mask) {
  return ScanSignature(range, Signature{pattern, mask});
}

bool FindMainModule(ModuleRange& range) {
  const Address base = platform::MainModuleBase();
  if (base == 0) return false;
  std::uint16_t mz = 0;
  if (!ReadValue(base, mz) || mz != kMzMagic) return false;
  std::int32_t peOffset = 0;
  if (!ReadValue(base + kPeHeaderOffsetAt, peOffset)) return false;
  const Address pe = base + static_cast<Address>(static_cast<std::int64_t>(peOffset));
  std::uint32_t peMagic = 0;
  if (!ReadValue(pe, peMagic) || peMagic != kPeMagic) return false;
  std::uint32_t imageSize = 0;
  if (!ReadValue(pe + kImageSizeInPeHeader, imageSize)) return false;
  range.base = base;
  range.size = imageSize;
  return true;
}

bool MainModuleTimeStamp(std::uint32_t& stamp) {
  ModuleRange range;
  if (!FindMainModule(range)) return false;
  std::int32_t peOffset = 0;
  if (!ReadValue(range.base + kPeHeaderOffsetAt, peOffset)) return false;
  const Address pe = range.base + static_cast<Address>(static_cast<std::int64_t>(peOffset));
  return ReadValue(pe + kTimeStampInPeHeader, stamp);
}

Address ResolveRipTarget(Address match, std::uint32_t dispOffset, std::uint32_t instrLength) {
  std::int32_t displacement = 0;
  if (!ReadValue(match + dispOffset, displacement)) return 0;
  return match + instrLength + static_cast<Address>(static_cast<std::int64_t>(displacement));
}

bool ScanKernelAvailable(ScanKernel kernel) { return Available(kernel); }

const char* ScanKernelName() {
  switch (BestKernel()) {
    case ScanKernel::Avx2: return "avx2";
    case ScanKernel::Sse2: return "sse2";
    default: return "scalar";
  }
}

}  // namespace game
