#pragma once
// A small builder of 64-bit PE images as a loader lays them out in memory
// (headers, then each section at its own page-aligned RVA). The linux testbed
// maps the image it builds and presents it as the game's main module; tests
// build crafted images the same way.
//
// Sections are filled with pieces (bytes at an alignment); a piece gets a label
// whose RVA is known once the image is built. A piece's bytes may refer to
// another label with a RIP-relative displacement, fixed up at build time. New
// kinds of content (an import table, say) are further sections and pieces.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testbed {

enum class SectionKind {
  Code,      // execute and read
  Data,      // read and write
  ReadOnly,  // read only
};

// A RIP-relative reference inside a piece: the 4 bytes at dispOffset hold the
// distance from the end of the instruction (piece offset instrEnd) to target.
struct RipReference {
  std::size_t dispOffset = 0;
  std::size_t instrEnd = 0;
  std::string target;
};

struct PeSection {
  std::string name;
  SectionKind kind = SectionKind::Data;
  std::uint32_t rva = 0;
  std::uint32_t virtualSize = 0;  // rounded up to whole pages
};

struct PeImage {
  std::vector<std::uint8_t> bytes;  // the whole image, SizeOfImage long
  std::vector<PeSection> sections;
  std::map<std::string, std::uint32_t> labels;  // name -> RVA
  std::uint32_t headersSize = 0;                // rounded up to a page

  [[nodiscard]] std::uint32_t Rva(const std::string& label) const;
};

class PeImageBuilder {
 public:
  static constexpr std::uint32_t kPageSize = 0x1000;

  // Sections appear in the image in the order of their first use.
  // Appends a piece to a section; its label names its first byte.
  void Add(const std::string& section, SectionKind kind, const std::string& label, std::vector<std::uint8_t> bytes,
           std::vector<RipReference> references = {}, std::size_t alignment = 16);
  // A zeroed piece.
  void Reserve(const std::string& section, SectionKind kind, const std::string& label, std::size_t size,
               std::size_t alignment = 16);
  // A label at the current end of a section (for example the end of a run of code).
  void Mark(const std::string& section, SectionKind kind, const std::string& label);
  // Pads every section with fill bytes up to at least size (code: int3).
  void MinimumSize(const std::string& section, SectionKind kind, std::size_t size);

  // Imports function from library by name through the image's import table.
  // The address table's entry starts out holding address (as the loader would
  // have bound it); label names the entry.
  void Import(const std::string& library, const std::string& function, std::uint64_t address,
              const std::string& label);

  [[nodiscard]] PeImage Build() const;

 private:
  struct ImportedFunction {
    std::string library, function, label;
    std::uint64_t address = 0;
  };
  // The import table's bytes for a section at rva; entryOffsets receives each
  // import's address-table entry offset within it.
  [[nodiscard]] std::vector<std::uint8_t> ImportTable(std::uint32_t rva, std::vector<std::size_t>& entryOffsets,
                                                      std::uint32_t& descriptorsSize) const;
  std::vector<ImportedFunction> imports_;

  struct Piece {
    std::string label;
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
    std::vector<RipReference> references;
  };
  struct Section {
    std::string name;
    SectionKind kind;
    std::vector<Piece> pieces;
    std::size_t size = 0;
  };
  Section& SectionNamed(const std::string& name, SectionKind kind);
  std::vector<Section> sections_;
};

}  // namespace testbed
