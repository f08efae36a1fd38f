#pragma once
// The save-path rule. A path whose full form (as the system resolves it: the
// current folder, the drive's folder, "." and "..", "/" as "\", doubled
// separators, a component's last dot, the last component's trailing dots and
// blanks, the "\\?\" and "\\.\" forms) runs through a folder named "Morvane"
// (any case) is the game's ordinary save tree: it goes to the same place under
// "MorvaneStormbell" instead. A "MorvaneStormbell" folder before any
// "Morvane" one is the redirected tree already, and stays as it is.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// The folders a relative path starts from: the process's current folder
// (drive 0) or the current folder of another drive ('A' to 'Z'), as full
// paths. The bridge asks the platform (platform::CurrentFolder); tests hand
// their own.
using FolderLookup = std::u16string (*)(char16_t drive);

// The full path the system makes of path, for the paths the save rule looks
// at; nothing for an empty path.
[[nodiscard]] std::optional<std::u16string> FullSavePath(std::u16string_view path, FolderLookup folders);

enum class SavePlace {
  Elsewhere,   // not in the game's save tree
  Ordinary,    // in the ordinary tree: rewritten
  Redirected,  // in the redirected tree already, as given
};

struct SavePathDecision {
  SavePlace place = SavePlace::Elsewhere;
  // Ordinary: the full path with its "Morvane" folder as "MorvaneStormbell"
  // (in the "\\?\" form when the original was, or when it is too long for
  // the plain form); otherwise empty.
  std::u16string path;
  // Ordinary: where in path the "MorvaneStormbell" component ends.
  std::size_t folderEnd = 0;
};

[[nodiscard]] SavePathDecision DecideSavePath(std::u16string_view path, FolderLookup folders);

// The folders, outermost first, from the redirected folder down to the one
// that holds the last component of a rewritten path: what has to exist before
// something is made there.
[[nodiscard]] std::vector<std::u16string> RedirectedParents(const SavePathDecision& decision);

}  // namespace game
