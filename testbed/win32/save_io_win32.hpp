#pragma once
// The game's file calls on Windows: kernel32's CreateDirectoryW, CreateFileW,
// MoveFileExW and DeleteFileW, imported by name like any game's, so the
// bridge's import hooks see them.
#include "testbed/save_game.hpp"

namespace testbed {

class Win32SaveIo final : public SaveIo {
 public:
  bool CreateFolder(const std::u16string& path) override;
  bool WriteNewFile(const std::u16string& path, const std::string& content) override;
  bool MoveReplacing(const std::u16string& from, const std::u16string& to) override;
  bool Delete(const std::u16string& path) override;
};

}  // namespace testbed
