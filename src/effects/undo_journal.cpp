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
  sessionNumber_ = 1;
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
      sessionNumber_ = std::max(sessionNumber_, record.session + 1);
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

std::vector<JournalCheck> UndoJournal::Fingerprint(std::string_view code) {
  // What this effect changes is no use to tell the character by. A value that
  // another running effect changed is taken as it is now, and every value the
  // character shows later in the session widens the check (Observe): the
  // recovery undoes the newest record first, and whatever it passes through on
  // the way was seen in the session.
  const std::vector<std::string_view> changing = values_.ValueNames(code);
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
  // A code started again while its record stands (a start without a duration,
  // an undo that waits) keeps the first start's originals: the record keeps its
  // place among the others, so that the recovery still undoes the newer
  // records before it, and its fingerprint, which has seen the session since.
  auto same = std::find_if(session_.begin(), session_.end(), [&](const JournalRecord& r) { return r.code == code; });
  if (same != session_.end()) {
    same->values = std::move(changed);
  } else {
    session_.push_back(
        JournalRecord{std::string(code), std::move(changed), Fingerprint(code), wallClock_(), sessionNumber_});
  }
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
  if (!told_.insert({record.code, record.session}).second) return;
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
  // While this session's effects hold the character's values, they do not
  // tell who it is: the recovery waits until none does.
  if (!session_.empty()) return;
  recovered_ = true;
  Load();
  if (!enabled_ || earlier_.empty()) return;
  // One start of the bridge at a time, the newest first. Its records are one
  // character's: their fingerprints, which took in every value the character
  // showed in that session, must all fit the values now, before anything of
  // them is written; another character's leaves them all to wait. Then its
  // records are undone newest first: a later effect's record was made over
  // what the earlier ones had written, so undoing in reverse gives each
  // record the values it saw.
  std::vector<std::int64_t> sessions;
  for (const JournalRecord& record : earlier_) {
    if (std::find(sessions.begin(), sessions.end(), record.session) == sessions.end()) {
      sessions.push_back(record.session);
    }
  }
  bool changed = false;
  for (auto session = sessions.rbegin(); session != sessions.rend(); ++session) {
    std::string mismatch;
    for (const JournalRecord& record : earlier_) {
      if (record.session == *session && mismatch.empty()) mismatch = CharacterMismatch(record);
    }
    for (auto record = earlier_.rbegin(); record != earlier_.rend(); ++record) {
      if (record->session != *session) continue;
      if (!mismatch.empty()) {
        TellWaiting(*record, mismatch);
        continue;
      }
      const std::size_t before = record->values.size();
      std::erase_if(record->values, [&](const JournalValue& value) { return RestoreValue(*record, value); });
      if (record->values.size() != before) changed = true;
    }
  }
  // What is left of a record waits: its values could not be restored, or
  // belong to another character.
  std::erase_if(earlier_, [](const JournalRecord& record) { return record.values.empty(); });
  if (Bound()) changed = true;
  if (changed) Save();
}

void UndoJournal::CharacterMayChange() {
  observing_ = false;
  if (!earlier_.empty()) recovered_ = false;
}

void UndoJournal::Observe() {
  if (!enabled_ || session_.empty()) return;
  std::vector<std::pair<std::string_view, std::int64_t>> now;
  for (const std::string_view name : values_.FingerprintNames()) {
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
