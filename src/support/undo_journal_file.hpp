#pragma once
// The undo journal on disk: read whole or not at all, replaced in one step.
#include <string_view>
#include <vector>

#include "platform/files.hpp"
#include "support/undo_journal_text.hpp"

namespace support {

inline constexpr char16_t kUndoJournalFileName[] = u"morvane_sb_tcp.undo";

enum class JournalLoad { Absent, Loaded, Bad };

struct LoadedJournal {
  JournalLoad status = JournalLoad::Absent;
  std::vector<JournalRecord> records;  // when Loaded
};

// Absent when there is no file; Bad when it cannot be read or is not a whole
// journal of this version.
[[nodiscard]] LoadedJournal LoadJournal(const platform::PathString& path);

// Writes the text to path + ".tmp", flushes it to the disk, closes it and renames
// it over path: a crash at any instant leaves either the old file or the new one
// whole at path. False (and no change at path) when a step failed.
[[nodiscard]] bool WriteFileAtomically(const platform::PathString& path, std::string_view text);

// Moves a journal that could not be used to path + ".bad" (replacing an older one).
bool SetAsideBadJournal(const platform::PathString& path);

}  // namespace support
