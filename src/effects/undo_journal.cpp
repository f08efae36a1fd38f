#include "effects/undo_journal.hpp"

#include <algorithm>
#include <chrono>

#include "support/logger.hpp"
#include "support/undo_journal_file.hpp"

namespace effects {
namespace {

using support::JournalCheck;
using support::JournalRecord;
using support::JournalValue;
using support::Logger;

bool Contains(const std::vector<std::string_view>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

UndoJournal::WallClock UndoJournal::SystemSeconds() {
  return [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

UndoJournal::UndoJournal(UndoValues& values, EffectOverlay& overlay, WallClock wallClock)
    : values_(values), overlay_(overlay), wallClock_(std::move(wallClock)) {}

void UndoJournal::Open(platform::PathString path, bool enabled) {
  path_ = std::move(path);
  lock_.Close();
  enabled_ = enabled && !path_.empty();
  loaded_ = false;
  recovered_ = false;
  observing_ = true;
  writeFailureLogged_ = false;
  earlier_.clear();
  session_.clear();
  told_.clear();
}

void UndoJournal::Close() {
  lock_.Close();
  enabled_ = false;
}

bool UndoJournal::AllNamesKnown(const std::vector<JournalRecord>& records) {
  for (const JournalRecord& record : records) {
    for (const JournalValue& v : record.values) {
      if (!values_.Known(v.name)) return false;
    }
    for (const JournalCheck& c : record.fingerprint) {
      if (!values_.Known(c.name)) return false;
    }
  }
  return true;
}

void UndoJournal::Load() {
  if (loaded_) return;
  loaded_ = true;
  const std::string shown = platform::Narrow(path_);
  // Two game processes on one folder would take each other's records.
  lock_ = support::LockJournal(path_);
  if (!lock_.IsOpen()) {
    enabled_ = false;
    Logger::log(support::kWarn,
                "journal: %s is held by another game process (or its folder cannot be written); this session "
                "journals nothing",
                shown.c_str());
    return;
  }
  support::LoadedJournal loaded = support::LoadJournal(path_);
  if (loaded.status == support::JournalLoad::Loaded && AllNamesKnown(loaded.records)) {
    earlier_ = std::move(loaded.records);
    // A record of the first version has no time: its wait starts now.
    const std::int64_t now = wallClock_();
    for (JournalRecord& record : earlier_) {
      if (record.since == 0) record.since = now;
    }
    return;
  }
  if (loaded.status == support::JournalLoad::Absent) return;
  if (loaded.status == support::JournalLoad::Unreadable) {
    // Writing now would replace records nobody has read.
    enabled_ = false;
    Logger::log(support::kWarn, "journal: could not read %s; this session journals nothing rather than write over it",
                shown.c_str());
    return;
  }
  const bool moved = support::SetAsideBadJournal(path_);
  Logger::log(support::kWarn, "journal: %s is not a journal this bridge can read; %s, nothing restored from it",
              shown.c_str(), moved ? "set aside as .bad" : "could not set it aside");
}

void UndoJournal::Save() {
  std::vector<JournalRecord> all = earlier_;
  all.insert(all.end(), session_.begin(), session_.end());
  if (support::WriteFileAtomically(path_, support::FormatJournal(all))) {
    writeFailureLogged_ = false;
    return;
  }
  if (!writeFailureLogged_) {
    writeFailureLogged_ = true;
    Logger::log(support::kWarn, "journal: could not write %s; what runs now is not guarded across a crash",
                platform::Narrow(path_).c_str());
  }
}

std::vector<std::string_view> UndoJournal::MovedByEffects() {
  std::vector<std::string_view> moved;
  for (const auto* records : {&earlier_, &session_}) {
    for (const JournalRecord& record : *records) {
      for (const std::string_view name : values_.ValueNames(record.code)) moved.push_back(name);
    }
  }
  return moved;
}

std::vector<JournalCheck> UndoJournal::Fingerprint(std::string_view code) {
  // Values that this effect, or another one with a record, may change are no
  // use to tell the character by.
  std::vector<std::string_view> changing = values_.ValueNames(code);
  for (const std::string_view name : MovedByEffects()) changing.push_back(name);
  std::vector<JournalCheck> checks;
  for (const std::string_view name : values_.FingerprintNames()) {
    if (Contains(changing, name)) continue;
    if (const auto value = values_.Read(name)) checks.push_back({std::string(name), *value, *value});
  }
  return checks;
}

void UndoJournal::Record(std::string_view code) {
  if (!enabled_) return;
  std::vector<JournalValue> changed = values_.DescribeUndo(code);
  if (changed.empty()) return;
  Load();
  if (!enabled_) return;
  std::erase_if(session_, [&](const JournalRecord& r) { return r.code == code; });
  JournalRecord record{std::string(code), std::move(changed), Fingerprint(code), wallClock_()};
  session_.push_back(std::move(record));
  Save();
}

void UndoJournal::Drop(std::string_view code) {
  if (!enabled_) return;
  if (std::erase_if(session_, [&](const JournalRecord& r) { return r.code == code; }) == 0) return;
  Save();
}

std::string UndoJournal::CharacterMismatch(const JournalRecord& record) {
  if (record.fingerprint.empty()) return "nothing left to tell the character by";
  std::string mismatch;
  for (const JournalCheck& check : record.fingerprint) {
    const auto now = values_.Read(check.name);
    if (now && *now >= check.value && *now <= check.high) continue;
    if (!mismatch.empty()) mismatch += ", ";
    std::string was = values_.Text(check.name, check.value);
    if (check.high != check.value) was += " to " + values_.Text(check.name, check.high);
    mismatch += check.name + " " + (now ? values_.Text(check.name, *now) : std::string("unreadable")) + ", was " + was;
  }
  return mismatch.empty() ? mismatch : "another character: " + mismatch;
}

void UndoJournal::Refuse(const JournalRecord& record, const JournalValue& value, const std::string& reason) {
  const std::string original = values_.Text(value.name, value.original);
  Logger::log(support::kWarn,
              "journal: %s of %s left by an earlier session not restored (%s); its value before the effect was %s",
              value.name.c_str(), record.code.c_str(), reason.c_str(), original.c_str());
  overlay_.PushEntry("warn", "journal: " + value.name + " not restored, was " + original);
}

void UndoJournal::TellWaiting(const JournalRecord& record, const std::string& mismatch) {
  if (!told_.insert({record.code, record.since}).second) return;
  for (const JournalValue& value : record.values) {
    const std::string original = values_.Text(value.name, value.original);
    Logger::log(support::kWarn,
                "journal: %s of %s left by an earlier session waits for its own character (%s); its value before "
                "the effect was %s",
                value.name.c_str(), record.code.c_str(), mismatch.c_str(), original.c_str());
    overlay_.PushEntry("warn", "journal: " + value.name + " waits for its character, was " + original);
  }
}

bool UndoJournal::RestoreValue(const JournalRecord& record, const JournalValue& value) {
  const auto now = values_.Read(value.name);
  if (now && *now == value.original) return true;  // back already: nothing to write, nothing to tell
  if (!now) {
    Refuse(record, value, "it cannot be read");
    return false;
  }
  const std::string nowText = values_.Text(value.name, *now);
  if (*now != value.written) {
    // Changed since by the player or the game: only the player knows.
    Refuse(record, value,
           "it is " + nowText + ", not the " + values_.Text(value.name, value.written) + " the effect wrote");
    return false;
  }
  if (!values_.Write(value.name, value.original)) {
    Refuse(record, value, "the write failed");
    return false;
  }
  const std::string original = values_.Text(value.name, value.original);
  Logger::log(support::kInfo, "journal: restored %s of %s left by an earlier session (%s -> %s)", value.name.c_str(),
              record.code.c_str(), nowText.c_str(), original.c_str());
  overlay_.PushEntry("end", "journal: " + value.name + " " + nowText + " -> " + original);
  return true;
}

bool UndoJournal::RestoreRecord(JournalRecord& record) {
  // Another character's values are left alone, even one that happens to be
  // the original: the record waits for its own character.
  const std::string mismatch = CharacterMismatch(record);
  if (!mismatch.empty()) {
    TellWaiting(record, mismatch);
    return false;
  }
  std::erase_if(record.values, [&](const JournalValue& value) { return RestoreValue(record, value); });
  return record.values.empty();
}

bool UndoJournal::Bound() {
  const std::int64_t now = wallClock_();
  bool forgot = false;
  const auto forget = [&](const JournalRecord& record, const char* why) {
    forgot = true;
    for (const JournalValue& value : record.values) {
      Logger::log(support::kWarn, "journal: forgot %s of %s (%s); its value before the effect was %s",
                  value.name.c_str(), record.code.c_str(), why, values_.Text(value.name, value.original).c_str());
    }
  };
  std::erase_if(earlier_, [&](const JournalRecord& record) {
    if (now - record.since <= kLongestWaitSeconds) return false;
    forget(record, "it waited 30 days for its character");
    return true;
  });
  while (earlier_.size() > kMostWaiting) {
    forget(earlier_.front(), "too many records wait");
    earlier_.erase(earlier_.begin());
  }
  return forgot;
}

void UndoJournal::Recover() {
  if (!enabled_ || recovered_) return;
  recovered_ = true;
  Load();
  if (!enabled_ || earlier_.empty()) return;
  // The newest first: a later effect's record was made over what the earlier
  // ones had written, so undoing in reverse gives each record the values it saw.
  bool changed = false;
  std::vector<JournalRecord> waiting;
  for (auto it = earlier_.rbegin(); it != earlier_.rend(); ++it) {
    JournalRecord record = *it;
    const std::size_t before = record.values.size();
    if (RestoreRecord(record)) {
      changed = true;
      continue;
    }
    if (record.values.size() != before) changed = true;
    waiting.push_back(std::move(record));
  }
  std::reverse(waiting.begin(), waiting.end());
  earlier_ = std::move(waiting);
  if (Bound()) changed = true;
  if (changed) Save();
}

void UndoJournal::CharacterMayChange() {
  observing_ = false;
  if (!earlier_.empty()) recovered_ = false;
}

void UndoJournal::Observe() {
  if (!enabled_ || session_.empty()) return;
  const std::vector<std::string_view> moved = MovedByEffects();
  std::vector<std::pair<std::string_view, std::int64_t>> now;
  for (const std::string_view name : values_.FingerprintNames()) {
    if (Contains(moved, name)) continue;
    if (const auto value = values_.Read(name)) now.emplace_back(name, *value);
  }
  const auto each = [&](auto&& visit) {
    for (JournalRecord& record : session_) {
      for (JournalCheck& check : record.fingerprint) {
        for (const auto& [name, value] : now) {
          if (check.name == name) visit(check, value);
        }
      }
    }
  };
  if (!observing_) {
    bool fits = true;
    each([&](const JournalCheck& check, std::int64_t value) {
      fits = fits && value >= check.value && value <= check.high;
    });
    if (!fits) return;  // another character: its values are not ours to take in
    observing_ = true;
  }
  bool widened = false;
  each([&](JournalCheck& check, std::int64_t value) {
    if (value < check.value || value > check.high) widened = true;
    check.value = std::min(check.value, value);
    check.high = std::max(check.high, value);
  });
  if (widened) Save();
}

}  // namespace effects
