#pragma once
// The game's file calls on Windows: kernel32's CreateDirectoryW and CreateFileW,
// imported by name like any game's, so the bridge's import hooks see them.
#include "testbed/save_game.hpp"

namespace testbed {

class Win32SaveIo final : public SaveIo {
 public:
  bool CreateFolder(const std::u16string& path) override;
  bool WriteNewFile(const std::u16string& path, const std::string& content) override;
};

}  // namespace testbed
