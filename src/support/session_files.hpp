#pragma once
// The session recordings in the log's folder: one file per session, named with
// its start time ("morvane_sb_tcp-20261213-194909.session"; "-2", "-3", ...
// when one of that second is there already), the newest ones kept. A file is
// held by the process that writes it, and nothing here touches a file that
// another process holds.
#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/clock.hpp"
#include "platform/files.hpp"

namespace support {

inline constexpr std::u16string_view kSessionFilePrefix = u"morvane_sb_tcp-";
inline constexpr std::u16string_view kSessionFileSuffix = u".session";
// The most attempts at a name within one second.
inline constexpr int kSessionNameAttempts = 9;

// The name of a session that started at start; attempt 0 has no number, 1 gives "-2", ...
[[nodiscard]] platform::PathString SessionFileName(const platform::LocalTime& start, int attempt);
// Whether name is one SessionFileName gives.
[[nodiscard]] bool IsSessionFileName(std::u16string_view name);
// The session files' names in the folder, the oldest first.
[[nodiscard]] std::vector<platform::PathString> SessionFiles(const platform::PathString& folder);
// Deletes the oldest session files beyond the newest keep (the current one
// among them), leaving those another process holds. The folder ends in a
// separator. Gives how many went.
std::size_t PruneSessionFiles(const platform::PathString& folder, std::size_t keep);

}  // namespace support
