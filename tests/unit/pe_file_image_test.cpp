// The game executable read from the disk: a good image laid out by RVA, and
// every kind of file that is not one refused with its reason, never read
// outside the bytes given.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/pe_file_image.hpp"
#include "testbed/game/game_code.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPe = 0x80;            // where the stand-in's PE header lies
constexpr std::size_t kOptional = kPe + 24;  // its optional header
constexpr std::size_t kSections = kOptional + 0xF0;

template <typename T>
void Put(Bytes& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The stand-in game's image: its file layout is its memory layout, with its
// own .text and .data (see testbed/game/pe_image.cpp).
Bytes GameFile() { return testbed::BuildGameImage().bytes; }

TEST(PeFileImage, MapsTheGamesImageSectionBySection) {
  const testbed::PeImage built = testbed::BuildGameImage();
  Bytes file = built.bytes;
  // Lay the file out the way a linker does: the sections' raw data packed
  // after the headers at 0x200-byte steps, not at their RVAs.
  Bytes packed(0x400, 0);
  std::memcpy(packed.data(), file.data(), 0x400);
  for (std::size_t i = 0; i < built.sections.size(); ++i) {
    const auto raw = static_cast<std::uint32_t>(packed.size());
    const auto rva = built.sections[i].rva;
    const std::uint32_t used = 0x200;
    packed.insert(packed.end(), file.begin() + rva, file.begin() + rva + used);
    Put<std::uint32_t>(packed, kSections + i * 40 + 16, used);
    Put<std::uint32_t>(packed, kSections + i * 40 + 20, raw);
  }
  Put<std::uint32_t>(packed, kOptional + 60, 0x400);  // SizeOfHeaders
  Put<std::uint32_t>(packed, kPe + 8, 0x5E4B1C00);    // TimeDateStamp
  game::PeFileImage image;
  std::string reason;
  ASSERT_TRUE(game::MapPeFile(packed, image, reason)) << reason;
  EXPECT_EQ(image.bytes.size(), file.size());
  EXPECT_EQ(image.timeStamp, 0x5E4B1C00u);
  EXPECT_EQ(image.preferredBase, 0x140000000ull);
  ASSERT_EQ(image.sections.size(), built.sections.size());
  for (std::size_t i = 0; i < built.sections.size(); ++i) {
    const game::PeFileSection& s = image.sections[i];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.name, built.sections[i].name);
    EXPECT_EQ(s.rva, built.sections[i].rva);
    // The first 0x200 bytes come from the file, the rest of the section is zero.
    EXPECT_EQ(0, std::memcmp(image.bytes.data() + s.rva, file.data() + s.rva, 0x200));
    EXPECT_EQ(image.bytes[s.rva + 0x200], 0);
  }
  EXPECT_TRUE(image.SectionAt(built.Rva(testbed::kCreateNpc))->executable());
  EXPECT_TRUE(image.SectionAt(built.Rva(testbed::kGameDataManagerPointer))->writableData());
  EXPECT_EQ(image.SectionAt(0x10), nullptr) << "the headers are no section";
}

TEST(PeFileImage, FilesThatAreNoSixtyFourBitImageAreRefusedWithTheirReason) {
  const Bytes good = GameFile();
  struct Case {
    const char* what;
    std::function<void(Bytes&)> spoil;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"empty", [](Bytes& b) { b.clear(); }, "too short for an executable (0 bytes)"},
      {"cut inside the DOS header", [](Bytes& b) { b.resize(0x30); }, "too short for an executable (48 bytes)"},
      {"text", [](Bytes& b) { b.assign(100, 'a'); }, "does not begin with \"MZ\""},
      {"PE offset past the end", [](Bytes& b) { Put<std::uint32_t>(b, 0x3C, 0xFFFFFFF0); },
       "the PE header's offset 0xFFFFFFF0 lies past the end of the file"},
      {"no PE signature", [](Bytes& b) { b[kPe + 1] = 'X'; }, "no \"PE\" signature at 0x80"},
      {"cut inside the PE header", [](Bytes& b) { b.resize(kPe + 10); }, "the file ends inside its PE header"},
      {"32-bit machine", [](Bytes& b) { Put<std::uint16_t>(b, kPe + 4, 0x014C); }, "a 32-bit image (machine 0x14C)"},
      {"ARM64", [](Bytes& b) { Put<std::uint16_t>(b, kPe + 4, 0xAA64); }, "not an x86-64 image (machine 0xAA64)"},
      {"PE32 optional header", [](Bytes& b) { Put<std::uint16_t>(b, kOptional, 0x010B); }, "a 32-bit (PE32)"},
      {"short optional header", [](Bytes& b) { Put<std::uint16_t>(b, kPe + 20, 0x20); },
       "the optional header is too short (32 bytes)"},
      {"no sections", [](Bytes& b) { Put<std::uint16_t>(b, kPe + 6, 0); }, "the image has no sections"},
      {"too many sections", [](Bytes& b) { Put<std::uint16_t>(b, kPe + 6, 0xFFFF); }, "claims 65535 sections"},
      {"section table past the end", [](Bytes& b) { b.resize(kSections + 50); },
       "the section table runs past the end of the file"},
      {"image size 0", [](Bytes& b) { Put<std::uint32_t>(b, kOptional + 56, 0); }, "the image size is 0"},
      {"huge image", [](Bytes& b) { Put<std::uint32_t>(b, kOptional + 56, 0xFFFFF000); },
       "the image size 0xFFFFF000 is larger than 0x40000000"},
      {"huge headers", [](Bytes& b) { Put<std::uint32_t>(b, kOptional + 60, 0x7FFFFFFF); },
       "does not fit the section table and the image"},
      {"headers past the end of the file", [](Bytes& b) { b.resize(0x800); },
       "the headers run past the end of the file"},
      {"headers smaller than their table", [](Bytes& b) { Put<std::uint32_t>(b, kOptional + 60, 0x100); },
       "does not fit the section table"},
      {"section data past the end", [](Bytes& b) { Put<std::uint32_t>(b, kSections + 20, 0xFFFFFF00); },
       "section \".text\"'s data runs past the end of the file"},
      {"section data size past the end", [](Bytes& b) { Put<std::uint32_t>(b, kSections + 40 + 16, 0x7FFFFFFF);
                                                        Put<std::uint32_t>(b, kSections + 40 + 8, 0); },
       "lies outside the image"},
      {"section outside the image", [](Bytes& b) { Put<std::uint32_t>(b, kSections + 12, 0xFFFFF000); },
       "section \".text\" at 0xFFFFF000 lies outside the image"},
      {"section over the headers", [](Bytes& b) { Put<std::uint32_t>(b, kSections + 12, 0); },
       "lies outside the image"},
      {"empty section", [](Bytes& b) {
         Put<std::uint32_t>(b, kSections + 8, 0);
         Put<std::uint32_t>(b, kSections + 16, 0);
       },
       "section \".text\" is empty"},
      {"overlapping sections", [](Bytes& b) { Put<std::uint32_t>(b, kSections + 8, 0x1800); },
       "sections \".text\" and \".data\" overlap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes file = good;
    c.spoil(file);
    // The reader gets exactly the file's bytes: AddressSanitizer sees any read past them.
    const Bytes exact(file.begin(), file.end());
    game::PeFileImage image;
    std::string reason;
    EXPECT_FALSE(game::MapPeFile(exact, image, reason));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_TRUE(image.bytes.empty());
  }
}

TEST(PeFileImage, TheImageSizeLimitIsTheCallers) {
  const Bytes file = GameFile();
  game::PeFileImage image;
  std::string reason;
  EXPECT_FALSE(game::MapPeFile(file, image, reason, game::PeFileLimits{0x1000}));
  EXPECT_NE(reason.find("is larger than 0x1000"), std::string::npos) << reason;
  EXPECT_TRUE(game::MapPeFile(file, image, reason, game::PeFileLimits{file.size()})) << reason;
}

}  // namespace
