// Signature scanning and guarded reads.
//
// The scans run over one 128 MiB executable mapping filled with real x86-64
// machine code (the code of this program and of the libraries it has loaded,
// repeated), with each of the three signatures only at its very end, so that
// every scan reads the whole region:
//   BM_ScanLiteral    the reference: the literal byte-by-byte loop (literal_scan.hpp)
//   BM_ScanSignature  the real scanner
//   BM_MemchrAbsent   memchr for a byte that does not occur: the memory's speed
// BM_GameInitSweep is one whole game::init over a 120 MB game image, and
// BM_GuardedRead8 the cost of one guarded 8-byte read.
#include <link.h>
#include <sys/mman.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "bench/literal_scan.hpp"
#include "game/byte_frequency.hpp"
#include "game/game_link.hpp"
#include "game/guarded_memory.hpp"
#include "game/signature_scan.hpp"
#include "game/signatures.hpp"
#include "platform/standin.hpp"
#include "testbed/game/game_code.hpp"
#include "testbed/posix/mapped_image.hpp"

namespace {

using game::Address;

constexpr std::size_t kRegionSize = std::size_t{128} << 20;
constexpr std::size_t kImageSize = 120'000'000;

const game::AnchorSignature* const kSignatures[] = {&game::kGameDataManagerSignature, &game::kWorldChrManagerSignature,
                                                    &game::kGameStateSignature};

int AppendCode(dl_phdr_info* info, std::size_t, void* out) {
  auto* code = static_cast<std::vector<std::uint8_t>*>(out);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    const auto* start = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    code->insert(code->end(), start, start + ph.p_memsz);
  }
  return 0;
}

game::RegionQuery PlatformQuery() {
  return [](Address address, platform::MemoryRegion& region) { return platform::QueryMemoryRegion(address, region); };
}

// The 128 MiB of code, built once.
struct CodeRegion {
  std::uint8_t* base = nullptr;
  std::uint8_t absent = 0;  // a byte value that occurs nowhere in it
  std::vector<std::size_t> signatureAt;  // where each signature was put

  CodeRegion() {
    std::vector<std::uint8_t> code;
    dl_iterate_phdr(AppendCode, &code);
    void* p = mmap(nullptr, kRegionSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED || code.empty()) return;
    base = static_cast<std::uint8_t*>(p);
    for (std::size_t at = 0; at < kRegionSize; at += code.size()) {
      std::memcpy(base + at, code.data(), std::min(code.size(), kRegionSize - at));
    }
    // memchr's byte: the rarest in code that no signature uses, taken out everywhere.
    std::vector<bool> used(256, false);
    for (const auto* s : kSignatures) {
      for (std::size_t i = 0; i < s->signature.mask.size(); ++i) used[s->signature.pattern[i]] = true;
    }
    std::size_t best = 0x100;
    for (std::size_t b = 0; b < 256; ++b) {
      if (!used[b] && b != 0xCC && (best == 0x100 || game::kCodeByteFrequency[b] < game::kCodeByteFrequency[best])) best = b;
    }
    absent = static_cast<std::uint8_t>(best);
    std::replace(base, base + kRegionSize, absent, std::uint8_t{0xCC});
    // The three signatures in the last bytes, wildcards filled with 0x11.
    std::size_t at = kRegionSize - 128;
    for (const auto* s : kSignatures) {
      for (std::size_t i = 0; i < s->signature.mask.size(); ++i) {
        base[at + i] = s->signature.mask[i] == 'x' ? s->signature.pattern[i] : 0x11;
      }
      signatureAt.push_back(at);
      at += 40;
    }
    // Spoil any earlier match the code happens to hold, so that only the last counts
    // (while still writable, the region is described as code).
    const game::ModuleRange range = Range();
    auto asCode = [range](Address, platform::MemoryRegion& r) {
      r = platform::MemoryRegion{range.base, range.size, platform::kMemCommit, platform::kPageExecuteRead};
      return true;
    };
    for (std::size_t k = 0; k < 3; ++k) {
      for (;;) {
        Address hit = game::ScanSignature(range, kSignatures[k]->signature, asCode);
        if (hit == 0 || hit == reinterpret_cast<Address>(base + signatureAt[k])) break;
        reinterpret_cast<std::uint8_t*>(hit)[kSignatures[k]->dispOffset - 1] ^= 0xFF;
      }
    }
    mprotect(base, kRegionSize, PROT_READ | PROT_EXEC);
  }
  [[nodiscard]] game::ModuleRange Range() const { return {reinterpret_cast<Address>(base), kRegionSize}; }
};

const CodeRegion& Region() {
  static const CodeRegion* region = new CodeRegion();
  return *region;
}

void BM_ScanLiteral(benchmark::State& state) {
  const CodeRegion& region = Region();
  const auto& s = *kSignatures[state.range(0)];
  const Address expected = reinterpret_cast<Address>(region.base + region.signatureAt[state.range(0)]);
  for (auto _ : state) {
    Address hit = bench::LiteralScan(region.Range(), s.signature, PlatformQuery());
    if (hit != expected) state.SkipWithError("the literal loop found another address");
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRegionSize));
  state.SetLabel(s.name);
}

void BM_ScanSignature(benchmark::State& state) {
  const CodeRegion& region = Region();
  const auto& s = *kSignatures[state.range(0)];
  const Address expected = reinterpret_cast<Address>(region.base + region.signatureAt[state.range(0)]);
  for (auto _ : state) {
    Address hit = game::ScanSignature(region.Range(), s.signature);
    if (hit != expected) state.SkipWithError("the scanner found another address");
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRegionSize));
  state.SetLabel(std::string(s.name) + " " + game::ScanKernelName());
}

void BM_MemchrAbsent(benchmark::State& state) {
  const CodeRegion& region = Region();
  for (auto _ : state) {
    const void* hit = std::memchr(region.base, region.absent, kRegionSize);
    if (hit != nullptr) state.SkipWithError("the byte is there");
    benchmark::DoNotOptimize(hit);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRegionSize));
}

BENCHMARK(BM_ScanLiteral)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScanSignature)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemchrAbsent)->Unit(benchmark::kMillisecond);

// One whole game::init (module lookup, three scans) over a 120 MB game image
// whose code is the region's, with the game's own functions at its end.
void BM_GameInitSweep(benchmark::State& state) {
  const CodeRegion& region = Region();
  testbed::PeImageBuilder builder;
  const std::size_t filler = kImageSize - 3 * testbed::PeImageBuilder::kPageSize;
  builder.Add(testbed::kCodeSection, testbed::SectionKind::Code, "filler",
              std::vector<std::uint8_t>(region.base, region.base + filler), {}, 1);
  testbed::AddGameCode(builder);
  testbed::MappedImage image(builder.Build());
  platform::standin::SetMainModule(image.base());
  for (auto _ : state) {
    game::GameLink link;
    if (!link.Init() || link.Current().gameState != reinterpret_cast<Address>(image.At(testbed::kGameStatePointer))) {
      state.SkipWithError("the sweep did not find the game's anchors");
    }
  }
  platform::standin::SetMainModule(nullptr);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
  state.SetLabel(std::to_string(image.size()) + " bytes");
}
BENCHMARK(BM_GameInitSweep)->Unit(benchmark::kMillisecond);

// One guarded 8-byte read of readable memory.
void BM_GuardedRead8(benchmark::State& state) {
  static std::uint64_t values[64] = {1, 2, 3};
  std::size_t i = 0;
  for (auto _ : state) {
    std::uint64_t value = 0;
    bool ok = game::ReadMemory(reinterpret_cast<Address>(&values[i++ & 63]), &value, sizeof value);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(value);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuardedRead8);

// One guarded 8-byte read that faults (the price of a broken pointer chain).
void BM_GuardedRead8Fault(benchmark::State& state) {
  for (auto _ : state) {
    std::uint64_t value = 0;
    bool ok = game::ReadMemory(0x10, &value, sizeof value);
    benchmark::DoNotOptimize(ok);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuardedRead8Fault);

}  // namespace
