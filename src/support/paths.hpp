#pragma once
// Small helpers on platform paths, where "\" and "/" both separate components
// (Windows reports "\", the Linux stand-in "/").
#include "platform/files.hpp"

namespace support {

// Position just after the last separator, or npos when there is none.
[[nodiscard]] inline std::size_t FolderEnd(const platform::PathString& path) {
  std::size_t pos = path.find_last_of(u"\\/");
  return pos == platform::PathString::npos ? pos : pos + 1;
}

// The folder part of a path, with its trailing separator ("" without one).
[[nodiscard]] inline platform::PathString FolderWithSeparator(const platform::PathString& path) {
  std::size_t end = FolderEnd(path);
  return end == platform::PathString::npos ? platform::PathString() : path.substr(0, end);
}

}  // namespace support
