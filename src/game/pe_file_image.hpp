#pragma once
// A 64-bit PE file (the game's executable as it lies on the disk) laid out as
// the loader would map it: the headers at offset 0, each section's raw data at
// its RVA, the rest of each section zero, the whole SizeOfImage long. It reads
// only the bytes it is given, checks every offset and size before it uses it
// and allocates at most the image size the limits allow; whatever the file
// holds, the answer is an image or one sentence saying why there is none.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace game {

// The section flags the mapping reads.
inline constexpr std::uint32_t kSectionExecute = 0x20000000;
inline constexpr std::uint32_t kSectionRead = 0x40000000;
inline constexpr std::uint32_t kSectionWrite = 0x80000000;

struct PeFileSection {
  std::string name;  // up to 8 characters, as the header holds it
  std::uint32_t rva = 0;
  std::uint32_t size = 0;  // in memory: VirtualSize, or SizeOfRawData when that is 0
  std::uint32_t characteristics = 0;

  [[nodiscard]] bool executable() const { return (characteristics & kSectionExecute) != 0; }
  [[nodiscard]] bool writable() const { return (characteristics & kSectionWrite) != 0; }
  // Writable data that is not code: where a static pointer lives.
  [[nodiscard]] bool writableData() const { return writable() && !executable(); }
};

struct PeFileImage {
  std::vector<std::uint8_t> bytes;  // SizeOfImage long, laid out by RVA
  std::vector<PeFileSection> sections;  // in RVA order
  std::uint32_t timeStamp = 0;      // the file header's TimeDateStamp
  std::uint64_t preferredBase = 0;  // the optional header's ImageBase

  // The section that holds rva, or null (the headers and gaps have none).
  [[nodiscard]] const PeFileSection* SectionAt(std::uint64_t rva) const;
};

struct PeFileLimits {
  // Larger images are refused rather than allocated.
  std::uint64_t maxImageSize = 1ull << 30;
};

// The file mapped as an image; false with reason set when it is not a 64-bit
// x86 PE image or its headers point outside the file or the image.
[[nodiscard]] bool MapPeFile(std::span<const std::uint8_t> file, PeFileImage& image, std::string& reason,
                             const PeFileLimits& limits = {});

}  // namespace game
