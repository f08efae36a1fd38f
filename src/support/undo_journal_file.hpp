#pragma once
// The undo journal on disk: read whole or not at all, replaced in one step.
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.hpp"
#include "support/undo_journal_text.hpp"

namespace support {

inline constexpr char16_t kUndoJournalFileName[] = u"morvane_sb_tcp.undo";

// Bad: read whole and not a journal. Unreadable: there, but it could not be read
// (held by another program, every try of a short while).
enum class JournalLoad { Absent, Loaded, Bad, Unreadable };

struct LoadedJournal {
  JournalLoad status = JournalLoad::Absent;
  std::vector<JournalRecord> records;  // when Loaded
};

// Absent when there is no file; Unreadable when it is there but cannot be read
// (tried again a few times first: another program may hold it for a moment);
// Bad when it is not a whole journal of a version this bridge reads.
[[nodiscard]] LoadedJournal LoadJournal(const platform::PathString& path);

// Writes the text to path + ".tmp", flushes it to the disk, closes it and renames
// it over path: a crash at any instant leaves either the old file or the new one
// whole at path. A rename refused for a moment (another program holds path) is
// tried again a few times. False (and no change at path) when a step failed.
[[nodiscard]] bool WriteFileAtomically(const platform::PathString& path, std::string_view text);

// The lock of one game process on the journal at path (path + ".lock"): held
// while the File is open; a closed File when another process holds it.
[[nodiscard]] platform::File LockJournal(const platform::PathString& path);

// Moves a journal that could not be used to path + ".bad" (replacing an older one).
bool SetAsideBadJournal(const platform::PathString& path);

// Where the undo journal's text is kept: its file beside the log, or (for the
// bridge's simulation) a store in memory that fails where it is told to.
class JournalStore {
 public:
  virtual ~JournalStore() = default;
  // This game process's hold on the journal; false when another one holds it
  // (or it cannot be taken). Released by Unlock.
  [[nodiscard]] virtual bool Lock() = 0;
  virtual void Unlock() = 0;
  [[nodiscard]] virtual LoadedJournal Load() = 0;
  // Replaces the whole journal at once; false (and nothing changed) on failure.
  [[nodiscard]] virtual bool Write(std::string_view text) = 0;
  // Moves a journal that could not be used aside; false when it could not.
  virtual bool SetAside() = 0;
};

// The journal's file at a path, with its lock file and its ".bad" beside it.
class JournalFile final : public JournalStore {
 public:
  explicit JournalFile(platform::PathString path = {}) : path_(std::move(path)) {}
  void SetPath(platform::PathString path) { path_ = std::move(path); }
  [[nodiscard]] const platform::PathString& Path() const { return path_; }

  bool Lock() override {
    lock_ = LockJournal(path_);
    return lock_.IsOpen();
  }
  void Unlock() override { lock_.Close(); }
  LoadedJournal Load() override { return LoadJournal(path_); }
  bool Write(std::string_view text) override { return WriteFileAtomically(path_, text); }
  bool SetAside() override { return SetAsideBadJournal(path_); }

 private:
  platform::PathString path_;
  platform::File lock_;
};

}  // namespace support
