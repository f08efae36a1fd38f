#pragma once
// The undo journal: for every applied start of an effect whose changes the game
// keeps in the player's save, what its undo writes back and the character it
// was taken from, kept in memory and (when on) in a file beside the log until
// the undo lands. A session that ends before (a crash, a quit, the bridge
// unloaded) leaves its records behind; the next session writes the originals
// back before it applies anything, by the same rule as an effect's own end
// (UndoValues::WriteBack), and only into the same character. When a loading
// screen brings another character while effects hold values, their records are
// parked: nothing is written into that character, and they wait like an
// earlier session's until theirs comes back. Records of another character wait
// (a bounded number, a bounded time). One game process holds the journal at a
// time. Worker thread only (Open before the worker starts).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_sides.hpp"
#include "platform/files.hpp"
#include "support/undo_journal_file.hpp"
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
  // What an undo writes into the value, given the player's own value from
  // before the effect, what the effect wrote and the value now; nothing when
  // the game's value stays (the rule of the value's family).
  [[nodiscard]] virtual std::optional<std::int64_t> WriteBack(std::string_view name, std::int64_t original,
                                                              std::int64_t written, std::int64_t now) = 0;
  [[nodiscard]] virtual std::string Text(std::string_view name, std::int64_t value) = 0;
};

class UndoJournal {
 public:
  // Seconds since 1970, UTC.
  using WallClock = std::function<std::int64_t()>;
  // Records that wait for their character: at most this many, this long.
  static constexpr std::size_t kMostWaiting = 16;
  static constexpr std::int64_t kLongestWaitSeconds = 30 * 24 * 3600;

  UndoJournal(UndoValues& values, EffectOverlay& overlay, WallClock wallClock = SystemSeconds());

  // A new session with the journal at path (off when path is empty or enabled
  // is false). What the file holds is the earlier sessions' records, read at
  // the first use, when this session also takes the journal's lock; nothing is
  // read or written here.
  void Open(platform::PathString path, bool enabled);
  // The same with a store of the caller's (named by shown in the log), which
  // must outlive the session.
  void Open(support::JournalStore& store, std::string shown, bool enabled);
  // Lets the journal's lock go (the bridge is unloaded; its records stay).
  // Values an effect still holds on the character (an undo that could not
  // reach the player) are named in one warning.
  void Close();
  // A start of code was applied: its record (replacing an older one of the same
  // code) is on disk before this returns.
  void Record(std::string_view code);
  // The undo of code landed: its record goes.
  void Drop(std::string_view code);
  // The first call of a session, and the first after CharacterMayChange at
  // which no effect of this session holds a value, restores what the earlier
  // sessions left for the character now played and forgets those records; the
  // others wait. Later calls do nothing.
  void Recover();
  // A loading screen: the character that comes back may be another one.
  void CharacterMayChange();
  // The same character plays on: its records' fingerprints take in the values
  // it has now as its own (a level-up, a one-shot effect, what an undo gave
  // back; not what an effect holds). After CharacterMayChange, only once the values fit the
  // records again; values that do not fit are another character's: this
  // session's records are parked for their own (see SetParkedSink).
  void Observe();
  // Told each code whose records are parked, as it happens: its effect must
  // write nothing more into the character now played, its undo included.
  using ParkedSink = std::function<void(const std::string& code)>;
  void SetParkedSink(ParkedSink sink) { parkedSink_ = std::move(sink); }

  // The file is kept (records are kept in memory either way).
  [[nodiscard]] bool Enabled() const { return enabled_; }
  [[nodiscard]] bool Recovered() const { return recovered_; }
  [[nodiscard]] static WallClock SystemSeconds();
  [[nodiscard]] const std::vector<support::JournalRecord>& SessionRecords() const { return session_; }
  [[nodiscard]] const std::vector<support::JournalRecord>& EarlierRecords() const { return earlier_; }

 private:
  void Load();
  void Save();
  [[nodiscard]] bool AllNamesKnown(const std::vector<support::JournalRecord>& records);
  [[nodiscard]] std::vector<support::JournalCheck> Fingerprint(std::string_view code);
  // Empty when the character now played is the record's (group: the records
  // kept with it, whose effects' values also fit); otherwise why not.
  [[nodiscard]] std::string CharacterMismatch(const support::JournalRecord& record,
                                              const std::vector<support::JournalRecord>& group);
  // True when the value is the player's own again (restored, or back already).
  bool RestoreValue(const support::JournalRecord& record, const support::JournalValue& value);
  // A warning for each value of this session's records (and of those it
  // parked) not yet told that a crash would leave it (once until the journal
  // is written again).
  void TellUnguarded(const char* why);
  void Refuse(const support::JournalRecord& record, const support::JournalValue& value, const std::string& reason);
  void TellWaiting(const support::JournalRecord& record, const std::string& mismatch);
  [[nodiscard]] std::string HeldText(const support::JournalRecord& record);
  // This session's records go to wait for their character, made on another one.
  void Park(const std::string& mismatch);
  // "left by an earlier session", or, for a record parked in this one, that it
  // waited for its character.
  [[nodiscard]] const char* Origin(const support::JournalRecord& record) const;
  // Forgets the waiting records beyond the bounds; true when any went.
  bool Bound();

  UndoValues& values_;
  EffectOverlay& overlay_;
  WallClock wallClock_;
  support::JournalFile file_;
  support::JournalStore* store_ = &file_;
  std::string shown_;
  bool enabled_ = false;
  // The journal was asked for (enabled_ falls when it cannot be kept).
  bool wanted_ = false;
  // Records told to be unguarded since the last write (code and session).
  std::set<std::pair<std::string, std::int64_t>> unguardedTold_;
  bool loaded_ = false;
  bool recovered_ = false;
  // The character now played is the one of this session's records.
  bool observing_ = true;
  bool writeFailureLogged_ = false;
  // This start's number among the starts that left records (see JournalRecord).
  std::int64_t sessionNumber_ = 1;
  // Record groups of this start parked for their character.
  std::set<std::int64_t> parkedSessions_;
  ParkedSink parkedSink_;
  // Waiting records already told this session (code and session).
  std::set<std::pair<std::string, std::int64_t>> told_;
  std::vector<support::JournalRecord> earlier_;
  std::vector<support::JournalRecord> session_;
};

}  // namespace effects
