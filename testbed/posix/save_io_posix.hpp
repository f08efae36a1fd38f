#pragma once
// The game's file calls on Linux. The game's code calls CreateDirectoryW,
// CreateFileW, MoveFileExW and DeleteFileW through the entries of its import table, as compiled Windows code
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
std::int32_t MORVANE_WINAPI StandinMoveFileExW(const char16_t* from, const char16_t* to, std::uint32_t flags);
std::int32_t MORVANE_WINAPI StandinDeleteFileW(const char16_t* fileName);
// Labels of the import address table entries in the game's image.
inline constexpr const char* kCreateFileEntry = "import.kernel32.CreateFileW";
inline constexpr const char* kCreateDirectoryEntry = "import.kernel32.CreateDirectoryW";
inline constexpr const char* kMoveFileExEntry = "import.kernel32.MoveFileExW";
inline constexpr const char* kDeleteFileEntry = "import.kernel32.DeleteFileW";
// Adds kernel32's CreateFileW, CreateDirectoryW, MoveFileExW and DeleteFileW to
// the image's imports, bound to the stand-in functions.
void AddFileImports(PeImageBuilder& builder);

// Where the stand-in functions put the game's "C:\Game" folder.
void SetStandinGameFolder(const SaveLayout& layout);

class ImportTableSaveIo final : public SaveIo {
 public:
  // The import address table entries, by the labels above.
  struct Entries {
    const std::uint64_t* createFile;
    const std::uint64_t* createDirectory;
    const std::uint64_t* moveFileEx;
    const std::uint64_t* deleteFile;
  };
  explicit ImportTableSaveIo(Entries entries) : entries_(entries) {}
  bool CreateFolder(const std::u16string& path) override;
  bool WriteNewFile(const std::u16string& path, const std::string& content) override;
  bool MoveReplacing(const std::u16string& from, const std::u16string& to) override;
  bool Delete(const std::u16string& path) override;

 private:
  Entries entries_;
};

}  // namespace testbed
