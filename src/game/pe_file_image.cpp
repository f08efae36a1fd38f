/*
 * Turns the bytes of a PE file into the layout it has in memory, where an RVA is an index into the
 * image's bytes. MapPeFile checks the headers from front to back, each check bounding the reads
 * that follow, then gathers the sections, sorts them and compares neighbours. The image buffer is
 * filled only after the last check has passed, so a refused file leaves bytes and sections empty.
 * SectionAt then searches the sections of the finished image.
 */
#include "game/pe_file_image.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace game {
namespace {

constexpr std::uint16_t kMzMagic = 0x5A4D;
constexpr std::uint32_t kPeMagic = 0x4550;
constexpr std::uint16_t kMachineAmd64 = 0x8664;
constexpr std::uint16_t kMachineI386 = 0x014C;
constexpr std::uint16_t kPe32PlusMagic = 0x020B;
constexpr std::uint16_t kPe32Magic = 0x010B;
constexpr std::uint64_t kDosHeaderSize = 0x40;
constexpr std::uint64_t kPeOffsetField = 0x3C;
constexpr std::uint64_t kFileHeaderSize = 20;
// The optional header up to and including SizeOfHeaders and the directories' count.
constexpr std::uint64_t kMinOptionalHeader = 112;
constexpr std::uint64_t kSectionHeaderSize = 40;
constexpr std::uint32_t kMaxSections = 96;  // the loader's own limit

// Reads a value at offset when it lies inside bytes.
template <typename T>
bool Read(std::span<const std::uint8_t> bytes, std::uint64_t offset, T& value) {
  // The offset is compared first so that the subtraction cannot wrap. In a file of 100 bytes a
  // 4-byte value can be read at 96 but not at 97, where 3 bytes remain.
  if (offset > bytes.size() || bytes.size() - offset < sizeof value) return false;
  // Copied rather than cast, since a header field can lie at any alignment in the file.
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return true;
}

std::string Hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

bool Fail(std::string& reason, std::string text) {
  reason = std::move(text);
  return false;
}

std::string SectionName(const std::uint8_t* raw) {
  std::string name(reinterpret_cast<const char*>(raw), 8);
  // The string holds exactly 8 bytes plus its own terminator, so strlen stops even when the name
  // fills all 8 and has no null in the file.
  name.resize(std::strlen(name.c_str()));
  for (char& c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
  }
  return name;
}

}  // namespace

const PeFileSection* PeFileImage::SectionAt(std::uint64_t rva) const {
  for (const PeFileSection& s : sections) {
    // Testing the lower bound first keeps the unsigned subtraction from wrapping. The end is
    // exclusive: with rva 0x1000 and size 0x200, 0x11FF is inside and 0x1200 is not.
    if (rva >= s.rva && rva - s.rva < s.size) return &s;
  }
  return nullptr;
}

bool MapPeFile(std::span<const std::uint8_t> file, PeFileImage& image, std::string& reason,
               const PeFileLimits& limits) {
  image = PeFileImage{};
  const std::uint64_t fileSize = file.size();
  // These 0x40 bytes cover the magic at 0 and the 4-byte offset at 0x3C, which is why the next two
  // reads can ignore their result.
  if (fileSize < kDosHeaderSize) {
    return Fail(reason, "too short for an executable (" + std::to_string(fileSize) + " bytes)");
  }
  std::uint16_t mz = 0;
  (void)Read(file, 0, mz);
  if (mz != kMzMagic) return Fail(reason, "not an executable: it does not begin with \"MZ\"");
  std::uint32_t pe = 0;
  (void)Read(file, kPeOffsetField, pe);
  std::uint32_t peMagic = 0;
  if (!Read(file, pe, peMagic)) {
    return Fail(reason, "the PE header's offset " + Hex(pe) + " lies past the end of the file");
  }
  if (peMagic != kPeMagic) return Fail(reason, "not a PE image: no \"PE\" signature at " + Hex(pe));
  // Widened before the addition, so an offset near the 32-bit limit cannot wrap back into the
  // file.
  const std::uint64_t fileHeader = std::uint64_t{pe} + 4;
  std::uint16_t machine = 0, sectionCount = 0, optionalSize = 0;
  if (!Read(file, fileHeader, machine) || !Read(file, fileHeader + 2, sectionCount) ||
      !Read(file, fileHeader + 4, image.timeStamp) || !Read(file, fileHeader + 16, optionalSize)) {
    return Fail(reason, "the file ends inside its PE header");
  }
  if (machine == kMachineI386) return Fail(reason, "a 32-bit image (machine 0x14C); the game is 64-bit");
  if (machine != kMachineAmd64) return Fail(reason, "not an x86-64 image (machine " + Hex(machine) + ")");
  const std::uint64_t optional = fileHeader + kFileHeaderSize;
  std::uint16_t magic = 0;
  if (!Read(file, optional, magic)) return Fail(reason, "the file ends inside its PE header");
  if (magic == kPe32Magic) return Fail(reason, "a 32-bit (PE32) optional header; the game is 64-bit");
  if (magic != kPe32PlusMagic) return Fail(reason, "not a PE32+ image (optional header magic " + Hex(magic) + ")");
  if (optionalSize < kMinOptionalHeader) {
    return Fail(reason, "the optional header is too short (" + std::to_string(optionalSize) + " bytes)");
  }
  std::uint32_t imageSize = 0, headersSize = 0;
  if (!Read(file, optional + 24, image.preferredBase) || !Read(file, optional + 56, imageSize) ||
      !Read(file, optional + 60, headersSize)) {
    return Fail(reason, "the file ends inside its optional header");
  }
  if (sectionCount == 0) return Fail(reason, "the image has no sections");
  if (sectionCount > kMaxSections) {
    return Fail(reason, "the image claims " + std::to_string(sectionCount) + " sections (at most 96)");
  }
  // The table follows the optional header's declared size, not a fixed one, because the number of
  // data directories varies.
  const std::uint64_t table = optional + optionalSize;
  const std::uint64_t tableEnd = table + std::uint64_t{sectionCount} * kSectionHeaderSize;
  // This bounds every field read in the section loop, whose results are therefore not checked.
  if (tableEnd > fileSize) return Fail(reason, "the section table runs past the end of the file");
  if (imageSize == 0) return Fail(reason, "the image size is 0");
  if (imageSize > limits.maxImageSize) {
    return Fail(reason, "the image size " + Hex(imageSize) + " is larger than " + Hex(limits.maxImageSize));
  }
  // The headers must cover the whole section table and still fit in the image they are copied
  // into.
  if (headersSize < tableEnd || headersSize > imageSize) {
    return Fail(reason, "the headers' size " + Hex(headersSize) + " does not fit the section table and the image");
  }
  if (headersSize > fileSize) return Fail(reason, "the headers run past the end of the file");

  // Keeps where a section's data lies in the file beside it until the copy, as PeFileSection has
  // no place for it.
  struct Raw {
    PeFileSection section;
    std::uint64_t fileOffset = 0, fileBytes = 0;
  };
  std::vector<Raw> raws;
  raws.reserve(sectionCount);
  for (std::uint64_t at = table; at < tableEnd; at += kSectionHeaderSize) {
    Raw raw;
    raw.section.name = SectionName(file.data() + at);
    std::uint32_t virtualSize = 0, rva = 0, rawSize = 0, rawOffset = 0;
    (void)Read(file, at + 8, virtualSize);
    (void)Read(file, at + 12, rva);
    (void)Read(file, at + 16, rawSize);
    (void)Read(file, at + 20, rawOffset);
    (void)Read(file, at + 36, raw.section.characteristics);
    const std::string label = "section \"" + raw.section.name + "\"";
    raw.section.rva = rva;
    raw.section.size = virtualSize != 0 ? virtualSize : rawSize;
    if (raw.section.size == 0) return Fail(reason, label + " is empty");
    // The sum is taken in 64 bits: 0xFFFFF000 + 0x2000 would wrap to 0x1000 in 32 bits and pass.
    if (rva < headersSize || std::uint64_t{rva} + raw.section.size > imageSize) {
      return Fail(reason, label + " at " + Hex(rva) + " lies outside the image (size " + Hex(imageSize) + ")");
    }
    // Raw data is often padded past the virtual size: 0x1400 raw bytes for a size of 0x1234 copy
    // 0x1234. With 0x200 raw bytes for 0x1000, the rest stays zero.
    raw.fileBytes = std::min<std::uint64_t>(rawSize, raw.section.size);
    raw.fileOffset = rawOffset;
    if (raw.fileBytes != 0 && (rawOffset > fileSize || fileSize - rawOffset < raw.fileBytes)) {
      return Fail(reason, label + "'s data runs past the end of the file");
    }
    raws.push_back(std::move(raw));
  }
  // Sorting lets the overlap check compare neighbours only, and lets the copy append from low to
  // high.
  std::sort(raws.begin(), raws.end(), [](const Raw& a, const Raw& b) { return a.section.rva < b.section.rva; });
  for (std::size_t i = 1; i < raws.size(); ++i) {
    const PeFileSection& before = raws[i - 1].section;
    // Sections may touch: one ending at 0x2000 passes with the next at 0x2000.
    if (std::uint64_t{before.rva} + before.size > raws[i].section.rva) {
      return Fail(reason, "sections \"" + before.name + "\" and \"" + raws[i].section.name + "\" overlap");
    }
  }

  // Laid out in RVA order, each byte written once: the headers, then each
  // section's data after zeros up to its RVA, then zeros to the image's end.
  std::vector<std::uint8_t>& bytes = image.bytes;
  bytes.reserve(imageSize);
  bytes.insert(bytes.end(), file.data(), file.data() + headersSize);
  for (Raw& raw : raws) {
    // This must only grow the buffer, or it would cut off bytes already copied. The checks above
    // ensure it: each RVA is at or past the headers' end and the previous section's end.
    bytes.resize(raw.section.rva, 0);
    bytes.insert(bytes.end(), file.data() + raw.fileOffset, file.data() + raw.fileOffset + raw.fileBytes);
    image.sections.push_back(std::move(raw.section));
  }
  bytes.resize(imageSize, 0);
  reason.clear();
  return true;
}

}  // namespace game
