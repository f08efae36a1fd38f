// Arbitrary UTF-16 paths and current folders through the save-path rule: no
// crash, and a rewritten path that is in the redirected tree, names the
// redirected folder where the decision says, and is never rewritten again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/save_path.hpp"

namespace {

std::u16string currentFolder;
std::u16string LookUp(char16_t drive) {
  if (drive == 0) return currentFolder;
  return std::u16string{drive, u':', u'\\'};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte splits the rest into the current folder and the path.
  std::size_t split = std::min<std::size_t>(data[0], (size - 1) / 2) * 2;
  data += 1;
  size -= 1;
  std::u16string folder(split / 2, u'\0');
  std::memcpy(folder.data(), data, split);
  std::u16string path((size - split) / 2, u'\0');
  std::memcpy(path.data(), data + split, path.size() * 2);
  currentFolder = u"C:\\" + std::u16string(folder.c_str());
  path = path.c_str();  // up to the first terminator, as the game would pass it
  const game::SavePathDecision d = game::DecideSavePath(path, &LookUp);
  if (d.place != game::SavePlace::Ordinary) {
    if (!d.path.empty()) std::abort();
    return 0;
  }
  if (d.folderEnd < 16 || d.folderEnd > d.path.size()) std::abort();
  if (d.path.compare(d.folderEnd - 16, 16, u"MorvaneStormbell") != 0) std::abort();
  if (game::DecideSavePath(d.path, &LookUp).place != game::SavePlace::Redirected) std::abort();
  for (const std::u16string& parent : game::RedirectedParents(d)) {
    if (d.path.compare(0, parent.size(), parent) != 0) std::abort();
  }
  return 0;
}
