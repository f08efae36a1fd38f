#pragma once
// The game's file calls on Linux. The game's code calls CreateDirectoryW and
// CreateFileW through the entries of its import table, as compiled Windows code
// does; behind the entries stand our own functions with the Windows signatures,
// which map the game's "C:\Game\..." paths into the game folder.
#include <cstdint>
#include <filesystem>

#include "platform/file_api.hpp"
#include "testbed/game/pe_image.hpp"
#include "testbed/save_game.hpp"

namespace testbed {

// The stand-in kernel32 functions that the import table's entries start out with.
void* MORVANE_WINAPI StandinCreateFileW(const char16_t* fileName, std::uint32_t desiredAccess,
                                        std::uint32_t shareMode, void* security, std::uint32_t disposition,
                                        std::uint32_t flags, void* templateFile);
std::int32_t MORVANE_WINAPI StandinCreateDirectoryW(const char16_t* pathName, void* security);
// Labels of the two import address table entries in the game's image.
inline constexpr const char* kCreateFileEntry = "import.kernel32.CreateFileW";
inline constexpr const char* kCreateDirectoryEntry = "import.kernel32.CreateDirectoryW";
// Adds kernel32's CreateFileW and CreateDirectoryW to the image's imports, bound
// to the stand-in functions.
void AddFileImports(PeImageBuilder& builder);

// Where the stand-in functions put the game's "C:\Game" folder.
void SetStandinGameFolder(const SaveLayout& layout);

class ImportTableSaveIo final : public SaveIo {
 public:
  // The import address table entries of CreateFileW and CreateDirectoryW.
  ImportTableSaveIo(const std::uint64_t* createFileEntry, const std::uint64_t* createDirectoryEntry)
      : createFileEntry_(createFileEntry), createDirectoryEntry_(createDirectoryEntry) {}
  bool CreateFolder(const std::u16string& path) override;
  bool WriteNewFile(const std::u16string& path, const std::string& content) override;

 private:
  const std::uint64_t* createFileEntry_;
  const std::uint64_t* createDirectoryEntry_;
};

}  // namespace testbed
