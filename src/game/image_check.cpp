/*
 * Runs the signature scanner over an executable's bytes held in a buffer, by answering its region
 * queries from the section table instead of from the operating system. CheckGameImage counts each
 * signature's matches and follows the first match of each anchor to its target. The sound methods
 * then judge those findings.
 */
#include "game/image_check.hpp"

#include <cstring>

#include "game/signature_census.hpp"

namespace game {
namespace {

// The image's memory as the loader leaves it: each section a region with the
// protection its flags ask for, the headers and the gaps between sections
// read-only.
std::uint32_t ProtectionOf(const PeFileSection& s) {
  const bool read = (s.characteristics & kSectionRead) != 0;
  // Execute is tested first and write before read, so a writable section is reported as readable
  // too, whatever its read flag says.
  if (s.executable()) {
    if (s.writable()) return platform::kPageExecuteReadWrite;
    return read ? platform::kPageExecuteRead : platform::kPageExecute;
  }
  if (s.writable()) return platform::kPageReadWrite;
  return read ? platform::kPageReadOnly : platform::kPageNoAccess;
}

bool QueryImage(const PeFileImage& image, Address base, Address address, platform::MemoryRegion& region) {
  const std::uint64_t size = image.bytes.size();
  if (address < base || address - base >= size) return false;
  const std::uint64_t rva = address - base;
  region.state = platform::kMemCommit;
  if (const PeFileSection* s = image.SectionAt(rva)) {
    region.base = base + s->rva;
    region.size = s->size;
    region.protect = ProtectionOf(*s);
    return true;
  }
  // In a gap the region runs from the asked address to the nearest later section, or to the
  // image's end. Asked at 0x400 with the next section at 0x1000, it is 0xC00 long.
  std::uint64_t next = size;
  for (const PeFileSection& s : image.sections) {
    if (s.rva > rva && s.rva < next) next = s.rva;
  }
  region.base = address;
  region.size = next - rva;
  region.protect = platform::kPageReadOnly;
  return true;
}

}  // namespace

bool SignatureFinding::sound() const {
  if (matches != 1) return false;
  if (!signature->anchor) return true;
  return resolved && targetSection != nullptr && targetSection->writableData();
}

bool ImageCheck::sound() const {
  for (const SignatureFinding& f : findings) {
    if (!f.sound()) return false;
  }
  // An empty check has verified nothing, so it does not count as sound.
  return !findings.empty();
}

ImageCheck CheckGameImage(const PeFileImage& image) {
  ImageCheck check;
  // The buffer's own address serves as the module base, so subtracting it from a match gives the
  // rva.
  const auto base = static_cast<Address>(reinterpret_cast<std::uintptr_t>(image.bytes.data()));
  const ModuleRange range{base, image.bytes.size()};
  const RegionQuery query = [&image, base](Address address, platform::MemoryRegion& region) {
    return QueryImage(image, base, address, region);
  };
  for (const GameSignature& signature : kGameSignatures) {
    SignatureFinding finding;
    finding.signature = &signature;
    const SignatureCount count = CountMatches(range, signature.signature, query);
    finding.matches = count.matches;
    if (count.matches > 0) {
      check.found |= signature.bit;
      finding.rva = count.first - base;
      const std::uint64_t disp = finding.rva + signature.dispOffset;
      std::int32_t displacement = 0;
      // The four displacement bytes must lie wholly inside the image before they are copied.
      if (signature.anchor && disp + sizeof displacement <= image.bytes.size()) {
        std::memcpy(&displacement, image.bytes.data() + disp, sizeof displacement);
        // The displacement counts from the end of the instruction and is signed: rva 0x1000,
        // length 7 and displacement -0x10 lead to 0xFF7. Signed arithmetic lets a target before
        // the image show up as negative and be rejected.
        const std::int64_t target =
            static_cast<std::int64_t>(finding.rva + signature.instrLength) + std::int64_t{displacement};
        if (target >= 0 && static_cast<std::uint64_t>(target) < image.bytes.size()) {
          finding.resolved = true;
          finding.targetRva = static_cast<std::uint64_t>(target);
          // This points into the image's section list, so the image must outlive the returned
          // check.
          finding.targetSection = image.SectionAt(finding.targetRva);
        }
      }
    }
    check.findings.push_back(finding);
  }
  return check;
}

}  // namespace game
