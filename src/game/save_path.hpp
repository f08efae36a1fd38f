#pragma once
// The save-path rule: a path that runs through a "Morvane" folder runs through
// "MorvaneStormbell" instead.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace game {

// Length, terminator included, of a rewritten path's buffer.
inline constexpr std::size_t kSavePathCapacity = 520;

// The path with its first whole "Morvane" component turned into
// "MorvaneStormbell", written into buffer; null when the path is to be used
// unchanged (null, already redirected, no such component, or too long).
[[nodiscard]] const char16_t* RewriteSavePath(const char16_t* path, char16_t* buffer, std::size_t capacity);

// The folders, outermost first, from the redirected "MorvaneStormbell" folder
// down to the folder that holds the last component of path: what has to exist
// before something is made at path. Nothing above the redirected folder, and
// nothing for a path without one.
[[nodiscard]] std::vector<std::u16string> RedirectedParents(std::u16string_view path);

}  // namespace game
