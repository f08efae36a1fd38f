#pragma once
// A recording made fit to share: every viewer's name replaced by a stable
// pseudonym ("viewer1", "viewer2", ... in the order they first appear), in the
// recorded messages' bytes too. Nothing else changes, so the copy replays as
// the original does.
#include <optional>
#include <string>
#include <string_view>

#include "session_file.hpp"

namespace replay {

// The copy's content; empty (with error set) when the file cannot be read.
[[nodiscard]] std::optional<std::string> Anonymize(std::string_view content, ReadError& error);

}  // namespace replay
