#pragma once
// The undo journal: for every applied start of an effect whose changes the game
// keeps in the player's save, what its undo writes back, kept in a file beside
// the log until the undo lands. A session that ends before (a crash, a quit, the
// bridge unloaded) leaves its records behind; the next session writes the
// originals back on its first Ready cycle, but only where the value is still the
// one the effect wrote and the character is the same. Worker thread only
// (Open before the worker starts).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_sides.hpp"
#include "platform/files.hpp"
#include "support/undo_journal_text.hpp"

namespace effects {

// The player's values as the journal reaches them: bound to the game's values
// (game_undo_values.hpp); tests give their own.
class UndoValues {
 public:
  virtual ~UndoValues() = default;
  // Right after a start of code was applied: per value, what its undo writes
  // back and the value now; empty when nothing of it outlives the session.
  [[nodiscard]] virtual std::vector<support::JournalValue> DescribeUndo(std::string_view code) = 0;
  // Every value the undo of code may write.
  [[nodiscard]] virtual std::vector<std::string_view> ValueNames(std::string_view code) = 0;
  // The values that tell one character from another.
  [[nodiscard]] virtual std::span<const std::string_view> FingerprintNames() = 0;
  [[nodiscard]] virtual bool Known(std::string_view name) = 0;
  [[nodiscard]] virtual std::optional<std::int64_t> Read(std::string_view name) = 0;
  [[nodiscard]] virtual bool Write(std::string_view name, std::int64_t value) = 0;
  [[nodiscard]] virtual std::string Text(std::string_view name, std::int64_t value) = 0;
};

class UndoJournal {
 public:
  UndoJournal(UndoValues& values, EffectOverlay& overlay) : values_(values), overlay_(overlay) {}

  // A new session with the journal at path (off when path is empty or enabled
  // is false). What the file holds is the earlier sessions' records, read at
  // the first use; nothing is read or written here.
  void Open(platform::PathString path, bool enabled);
  // A start of code was applied: its record (replacing an older one of the same
  // code) is on disk before this returns.
  void Record(std::string_view code);
  // The undo of code landed: its record goes.
  void Drop(std::string_view code);
  // The first call of a session restores what the earlier sessions left (see
  // above) and forgets their records; later calls do nothing.
  void Recover();

  [[nodiscard]] bool Enabled() const { return enabled_; }
  [[nodiscard]] bool Recovered() const { return recovered_; }
  [[nodiscard]] const std::vector<support::JournalRecord>& SessionRecords() const { return session_; }
  [[nodiscard]] const std::vector<support::JournalRecord>& EarlierRecords() const { return earlier_; }

 private:
  void Load();
  void Save();
  [[nodiscard]] bool AllNamesKnown(const std::vector<support::JournalRecord>& records);
  [[nodiscard]] std::vector<support::JournalCheck> Fingerprint(std::string_view code);
  [[nodiscard]] std::string FingerprintMismatch(const support::JournalRecord& record);
  void RestoreRecord(const support::JournalRecord& record);
  void Refuse(const support::JournalRecord& record, const support::JournalValue& value, const std::string& reason);

  UndoValues& values_;
  EffectOverlay& overlay_;
  platform::PathString path_;
  bool enabled_ = false;
  bool loaded_ = false;
  bool recovered_ = false;
  bool writeFailureLogged_ = false;
  std::vector<support::JournalRecord> earlier_;
  std::vector<support::JournalRecord> session_;
};

}  // namespace effects
