#include "testbed/game/pe_image.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testbed {
namespace {

constexpr std::uint32_t kPeOffset = 0x80;
constexpr std::uint32_t kOptionalHeaderSize = 0xF0;
constexpr std::uint32_t kSectionHeaderSize = 40;

std::size_t AlignUp(std::size_t value, std::size_t alignment) {
  return alignment <= 1 ? value : (value + alignment - 1) / alignment * alignment;
}

template <typename T>
void Put(std::vector<std::uint8_t>& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

std::uint32_t Characteristics(SectionKind kind) {
  switch (kind) {
    case SectionKind::Code: return 0x60000020;      // code, execute, read
    case SectionKind::Data: return 0xC0000040;      // initialised data, read, write
    case SectionKind::ReadOnly: return 0x40000040;  // initialised data, read
  }
  return 0;
}

}  // namespace

std::uint32_t PeImage::Rva(const std::string& label) const {
  auto it = labels.find(label);
  if (it == labels.end()) throw std::out_of_range("no label '" + label + "' in the image");
  return it->second;
}

PeImageBuilder::Section& PeImageBuilder::SectionNamed(const std::string& name, SectionKind kind) {
  for (Section& s : sections_) {
    if (s.name == name) return s;
  }
  sections_.push_back(Section{name, kind, {}, 0});
  return sections_.back();
}

void PeImageBuilder::Add(const std::string& section, SectionKind kind, const std::string& label,
                         std::vector<std::uint8_t> bytes, std::vector<RipReference> references,
                         std::size_t alignment) {
  Section& s = SectionNamed(section, kind);
  Piece piece{label, AlignUp(s.size, alignment), std::move(bytes), std::move(references)};
  s.size = piece.offset + piece.bytes.size();
  s.pieces.push_back(std::move(piece));
}

void PeImageBuilder::Reserve(const std::string& section, SectionKind kind, const std::string& label,
                             std::size_t size, std::size_t alignment) {
  Add(section, kind, label, std::vector<std::uint8_t>(size, 0), {}, alignment);
}

void PeImageBuilder::Mark(const std::string& section, SectionKind kind, const std::string& label) {
  Add(section, kind, label, {}, {}, 1);
}

void PeImageBuilder::MinimumSize(const std::string& section, SectionKind kind, std::size_t size) {
  Section& s = SectionNamed(section, kind);
  if (s.size < size) s.size = size;
}

void PeImageBuilder::Import(const std::string& library, const std::string& function, std::uint64_t address,
                            const std::string& label) {
  imports_.push_back(ImportedFunction{library, function, label, address});
}

std::vector<std::uint8_t> PeImageBuilder::ImportTable(std::uint32_t rva, std::vector<std::size_t>& entryOffsets,
                                                      std::uint32_t& descriptorsSize) const {
  std::vector<std::string> libraries;
  for (const ImportedFunction& f : imports_) {
    if (std::find(libraries.begin(), libraries.end(), f.library) == libraries.end()) libraries.push_back(f.library);
  }
  descriptorsSize = static_cast<std::uint32_t>((libraries.size() + 1) * 20);
  std::vector<std::uint8_t> table(descriptorsSize, 0);
  auto append = [&table](const void* data, std::size_t size) {
    std::size_t at = table.size();
    table.resize(at + size);
    std::memcpy(table.data() + at, data, size);
    return at;
  };
  auto align = [&table] { table.resize(AlignUp(table.size(), 8)); };
  entryOffsets.assign(imports_.size(), 0);
  for (std::size_t l = 0; l < libraries.size(); ++l) {
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < imports_.size(); ++i) {
      if (imports_[i].library == libraries[l]) members.push_back(i);
    }
    align();
    const std::size_t lookup = table.size();
    table.resize(lookup + (members.size() + 1) * 8);
    const std::size_t addresses = table.size();
    table.resize(addresses + (members.size() + 1) * 8);
    for (std::size_t m = 0; m < members.size(); ++m) {
      const ImportedFunction& f = imports_[members[m]];
      align();
      const std::uint16_t hint = 0;
      const std::size_t name = append(&hint, 2);
      append(f.function.c_str(), f.function.size() + 1);
      Put<std::uint64_t>(table, lookup + m * 8, rva + name);
      Put<std::uint64_t>(table, addresses + m * 8, f.address);
      entryOffsets[members[m]] = addresses + m * 8;
    }
    const std::size_t libraryName = append(libraries[l].c_str(), libraries[l].size() + 1);
    const std::size_t descriptor = l * 20;
    Put<std::uint32_t>(table, descriptor, static_cast<std::uint32_t>(rva + lookup));
    Put<std::uint32_t>(table, descriptor + 12, static_cast<std::uint32_t>(rva + libraryName));
    Put<std::uint32_t>(table, descriptor + 16, static_cast<std::uint32_t>(rva + addresses));
  }
  return table;
}

PeImage PeImageBuilder::Build() const {
  if (!imports_.empty()) {
    // The import table goes into a read-only section of its own at the end,
    // whose place follows from the other sections.
    PeImageBuilder withTable = *this;
    withTable.imports_.clear();
    const std::size_t headerBytes =
        kPeOffset + 4 + 20 + kOptionalHeaderSize + kSectionHeaderSize * (sections_.size() + 1);
    std::size_t rva = AlignUp(headerBytes, kPageSize);
    for (const Section& s : sections_) rva += AlignUp(s.size == 0 ? 1 : s.size, kPageSize);
    std::vector<std::size_t> entries;
    std::uint32_t descriptorsSize = 0;
    withTable.Add(".idata", SectionKind::ReadOnly, "import_table",
                  ImportTable(static_cast<std::uint32_t>(rva), entries, descriptorsSize), {}, 8);
    PeImage image = withTable.Build();
    for (std::size_t i = 0; i < imports_.size(); ++i) {
      image.labels[imports_[i].label] = static_cast<std::uint32_t>(rva + entries[i]);
    }
    const std::size_t opt = kPeOffset + 24;
    Put<std::uint32_t>(image.bytes, opt + 120, static_cast<std::uint32_t>(rva));  // import directory
    Put<std::uint32_t>(image.bytes, opt + 124, descriptorsSize);
    return image;
  }
  PeImage image;
  const std::size_t headerBytes = kPeOffset + 4 + 20 + kOptionalHeaderSize + kSectionHeaderSize * sections_.size();
  image.headersSize = static_cast<std::uint32_t>(AlignUp(headerBytes, kPageSize));

  std::uint32_t rva = image.headersSize;
  for (const Section& s : sections_) {
    auto size = static_cast<std::uint32_t>(AlignUp(s.size == 0 ? 1 : s.size, kPageSize));
    image.sections.push_back(PeSection{s.name, s.kind, rva, size});
    for (const Piece& p : s.pieces) image.labels[p.label] = rva + static_cast<std::uint32_t>(p.offset);
    rva += size;
  }
  const std::uint32_t imageSize = rva;
  image.bytes.assign(imageSize, 0);

  // Section contents, code padded with int3.
  for (std::size_t i = 0; i < sections_.size(); ++i) {
    const Section& s = sections_[i];
    const PeSection& placed = image.sections[i];
    if (s.kind == SectionKind::Code) std::memset(image.bytes.data() + placed.rva, 0xCC, placed.virtualSize);
    for (const Piece& p : s.pieces) {
      const std::size_t at = placed.rva + p.offset;
      if (!p.bytes.empty()) std::memcpy(image.bytes.data() + at, p.bytes.data(), p.bytes.size());
      for (const RipReference& ref : p.references) {
        if (ref.dispOffset + 4 > p.bytes.size() || ref.instrEnd > p.bytes.size()) {
          throw std::invalid_argument("reference outside its piece '" + p.label + "'");
        }
        const std::int64_t next = static_cast<std::int64_t>(at + ref.instrEnd);
        Put(image.bytes, at + ref.dispOffset, static_cast<std::int32_t>(image.Rva(ref.target) - next));
      }
    }
  }

  // DOS header: "MZ" and the offset of the PE header.
  auto& b = image.bytes;
  Put<std::uint16_t>(b, 0, 0x5A4D);
  Put<std::uint32_t>(b, 0x3C, kPeOffset);
  // PE signature and file header.
  std::size_t at = kPeOffset;
  Put<std::uint32_t>(b, at, 0x00004550);
  Put<std::uint16_t>(b, at + 4, 0x8664);  // x86-64
  Put<std::uint16_t>(b, at + 6, static_cast<std::uint16_t>(sections_.size()));
  Put<std::uint16_t>(b, at + 20, static_cast<std::uint16_t>(kOptionalHeaderSize));
  Put<std::uint16_t>(b, at + 22, 0x0022);  // executable, large-address aware
  // Optional header (PE32+).
  const std::size_t opt = at + 24;
  std::uint32_t codeSize = 0, dataSize = 0, codeBase = 0;
  for (const PeSection& s : image.sections) {
    if (s.kind == SectionKind::Code) {
      if (codeBase == 0) codeBase = s.rva;
      codeSize += s.virtualSize;
    } else {
      dataSize += s.virtualSize;
    }
  }
  Put<std::uint16_t>(b, opt, 0x020B);
  Put<std::uint32_t>(b, opt + 4, codeSize);
  Put<std::uint32_t>(b, opt + 8, dataSize);
  Put<std::uint32_t>(b, opt + 16, codeBase);  // entry point: the start of the code
  Put<std::uint32_t>(b, opt + 20, codeBase);
  Put<std::uint64_t>(b, opt + 24, 0x140000000ull);  // preferred base
  Put<std::uint32_t>(b, opt + 32, kPageSize);        // section alignment
  Put<std::uint32_t>(b, opt + 36, kPageSize);        // file alignment (the image is as mapped)
  Put<std::uint16_t>(b, opt + 40, 6);                // operating system version 6.0
  Put<std::uint16_t>(b, opt + 48, 6);                // subsystem version 6.0
  Put<std::uint32_t>(b, opt + 56, imageSize);        // SizeOfImage
  Put<std::uint32_t>(b, opt + 60, image.headersSize);
  Put<std::uint16_t>(b, opt + 68, 3);  // console subsystem
  Put<std::uint16_t>(b, opt + 70, 0x8160);  // high-entropy VA, dynamic base, NX compatible, terminal-server aware
  Put<std::uint64_t>(b, opt + 72, 0x100000);
  Put<std::uint64_t>(b, opt + 80, 0x1000);
  Put<std::uint64_t>(b, opt + 88, 0x100000);
  Put<std::uint64_t>(b, opt + 96, 0x1000);
  Put<std::uint32_t>(b, opt + 108, 16);  // data directories
  // Section headers.
  std::size_t header = opt + kOptionalHeaderSize;
  for (const PeSection& s : image.sections) {
    char name[8] = {};
    std::memcpy(name, s.name.data(), std::min<std::size_t>(8, s.name.size()));
    std::memcpy(b.data() + header, name, 8);
    Put<std::uint32_t>(b, header + 8, s.virtualSize);
    Put<std::uint32_t>(b, header + 12, s.rva);
    Put<std::uint32_t>(b, header + 16, s.virtualSize);
    Put<std::uint32_t>(b, header + 20, s.rva);
    Put<std::uint32_t>(b, header + 36, Characteristics(s.kind));
    header += kSectionHeaderSize;
  }
  return image;
}

}  // namespace testbed
