#pragma once
// The stand-in game's save files: "save" writes slot 0 of the player's save
// folder (straight, or the safe way: a temporary file moved over the slot),
// "save delete" deletes it, "saves" lists what lies under the game folder's
// save tree.
#include <cstdint>
#include <filesystem>
#include <string>

#include "testbed/console.hpp"

namespace testbed {

// The game's own file calls, made the way its code makes them (through its
// import table, so a save-folder redirection sees them).
class SaveIo {
 public:
  virtual ~SaveIo() = default;
  // True when the folder was created or exists already.
  virtual bool CreateFolder(const std::u16string& path) = 0;
  // Creates or replaces the file with the content.
  virtual bool WriteNewFile(const std::u16string& path, const std::string& content) = 0;
  // Moves from over to, replacing what is there (MoveFileExW).
  virtual bool MoveReplacing(const std::u16string& from, const std::u16string& to) = 0;
  // DeleteFileW.
  virtual bool Delete(const std::u16string& path) = 0;
};

// gameRoot: the game folder as the game names it ("C:\Game" on Linux, the real
// folder on Windows); onDisk: the same folder on this machine's file system.
struct SaveLayout {
  std::u16string gameRoot;
  std::filesystem::path onDisk;
};

// The Windows-style path under gameRoot for a file below onDisk.
[[nodiscard]] std::u16string GamePathOf(const SaveLayout& layout, const std::filesystem::path& file);

[[nodiscard]] Command SaveCommand(SaveIo& io, const SaveLayout& layout);
[[nodiscard]] Command SavesCommand(const SaveLayout& layout);

}  // namespace testbed
