#pragma once
// Finding the game's code: its main module, byte signatures in its committed
// executable regions, and the targets of RIP-relative instructions.
#include <cstdint>
#include <functional>
#include <string_view>

#include "game/guarded_memory.hpp"
#include "platform/process_memory.hpp"

namespace game {

// [base, base + size) of a loaded image.
struct ModuleRange {
  Address base = 0;
  std::uint64_t size = 0;
};

// A byte pattern and a mask of the same length: "x" means the byte must equal the
// pattern's, any other character matches any byte.
struct Signature {
  const std::uint8_t* pattern = nullptr;
  std::string_view mask;
};

// The searches the scanner has; the best one the processor runs is the default.
enum class ScanKernel { Best, Scalar, Sse2, Avx2 };

// The region that holds an address; false when it cannot be told.
using RegionQuery = std::function<bool(Address address, platform::MemoryRegion& region)>;

// The process's main executable image, checked for its MZ and PE headers; its
// size is the image size of the PE header.
[[nodiscard]] bool FindMainModule(ModuleRange& range);
// The main module's link time stamp (its PE file header's), which with its
// image size tells one build of the game from another; false when unreadable.
[[nodiscard]] bool MainModuleTimeStamp(std::uint32_t& stamp);

// Lowest address in range where the signature matches, 0 when none. Only
// committed, executable regions without the guard or no-access bits are read,
// and a match lies wholly inside one region. An empty mask finds nothing. The
// reads never fault: a region made unreadable while it is searched is asked
// about and searched again a few times, then passed over.
[[nodiscard]] Address ScanSignature(const ModuleRange& range, const std::uint8_t* pattern, std::string_view mask);
[[nodiscard]] Address ScanSignature(const ModuleRange& range, const Signature& signature);
// The same over regions that query describes (tests and benchmarks).
[[nodiscard]] Address ScanSignature(const ModuleRange& range, const Signature& signature, const RegionQuery& query,
                                    ScanKernel kernel = ScanKernel::Best);

// Whether the scanner reads a region at all.
[[nodiscard]] bool IsScannableRegion(const platform::MemoryRegion& region);

// Address that the RIP-relative instruction at match refers to: match +
// instrLength + the signed 32-bit displacement at match + dispOffset; 0 when the
// displacement cannot be read.
[[nodiscard]] Address ResolveRipTarget(Address match, std::uint32_t dispOffset, std::uint32_t instrLength);

// Whether this build and processor can run a search.
[[nodiscard]] bool ScanKernelAvailable(ScanKernel kernel);
// Which search Best means here ("avx2", "sse2" or "scalar").
[[nodiscard]] const char* ScanKernelName();

}  // namespace game
