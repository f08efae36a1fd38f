#include "effects/undo_journal.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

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

// A value an effect of the records holds (it is what the effect wrote there);
// with a session, only that start's records count.
const JournalValue* HeldBy(const std::vector<JournalRecord>& records, std::string_view name, std::int64_t now,
                           std::optional<std::int64_t> session = std::nullopt) {
  for (const JournalRecord& record : records) {
    if (session && record.session != *session) continue;
    for (const JournalValue& value : record.values) {
      if (value.name == name && value.written == now) return &value;
    }
  }
  return nullptr;
}

// Whether records of one character fit a value now: within what the character
// showed as its own, or what one of their effects wrote there (the game saved
// while it held the value).
bool Fits(const JournalCheck& check, std::int64_t now, const std::vector<JournalRecord>& group,
          std::int64_t session) {
  return (now >= check.value && now <= check.high) || HeldBy(group, check.name, now, session) != nullptr;
}

}  // namespace

// "strength 1 (its own 20), dexterity 1 (its own 15)": what a record's effect
// left, and the player's own values behind it.
std::string UndoJournal::HeldText(const JournalRecord& record) {
  std::string held;
  for (const JournalValue& value : record.values) {
    if (!held.empty()) held += ", ";
    held += value.name + " " + values_.Text(value.name, value.written) + " (its own " +
            values_.Text(value.name, value.original) + ")";
  }
  return held;
}

UndoJournal::WallClock UndoJournal::SystemSeconds() {
  return [] {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

UndoJournal::UndoJournal(UndoValues& values, EffectOverlay& overlay, WallClock wallClock)
    : values_(values), overlay_(overlay), wallClock_(std::move(wallClock)) {}

void UndoJournal::Open(platform::PathString path, bool enabled) {
  const bool named = !path.empty();
  std::string shown = platform::Narrow(path);
  store_->Unlock();
  file_.SetPath(std::move(path));
  Open(file_, std::move(shown), enabled && named);
}

void UndoJournal::Open(support::JournalStore& store, std::string shown, bool enabled) {
  store_->Unlock();
  store_ = &store;
  shown_ = std::move(shown);
  enabled_ = enabled;
  wanted_ = enabled;
  unguardedTold_.clear();
  loaded_ = false;
  recovered_ = false;
  observing_ = true;
  writeFailureLogged_ = false;
  earlier_.clear();
  session_.clear();
  told_.clear();
  parkedSessions_.clear();
  sessionNumber_ = 1;
}

void UndoJournal::Close() {
  // One line per effect: a line of the log has a bound, and anime mode alone
  // holds seven values.
  for (const JournalRecord& record : session_) {
    Logger::log(support::kWarn, "unload: the player was out of reach; %s leaves %s on the character, %s",
                record.code.c_str(), HeldText(record).c_str(),
                enabled_ ? "until the next start of the bridge restores it when that character is played"
                         : "and the undo journal is off: set it back by hand");
  }
  store_->Unlock();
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
  if (loaded_ || !enabled_) return;
  loaded_ = true;
  // Two game processes on one folder would take each other's records.
  if (!store_->Lock()) {
    enabled_ = false;
    Logger::log(support::kWarn,
                "journal: %s is held by another game process (or its folder cannot be written); this session "
                "journals nothing",
                shown_.c_str());
    return;
  }
  support::LoadedJournal loaded = store_->Load();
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
                shown_.c_str());
    return;
  }
  const bool moved = store_->SetAside();
  Logger::log(support::kWarn, "journal: %s is not a journal this bridge can read; %s, nothing restored from it",
              shown_.c_str(), moved ? "set aside as .bad" : "could not set it aside");
}

void UndoJournal::Save() {
  if (!enabled_) {
    // Wanted, but another game process holds it or it could not be read.
    if (wanted_) TellUnguarded("the journal is not kept this session");
    return;
  }
  std::vector<JournalRecord> all = earlier_;
  all.insert(all.end(), session_.begin(), session_.end());
  if (store_->Write(support::FormatJournal(all))) {
    writeFailureLogged_ = false;
    unguardedTold_.clear();
    return;
  }
  if (!writeFailureLogged_) {
    writeFailureLogged_ = true;
    Logger::log(support::kWarn, "journal: could not write %s; what runs now is not guarded across a crash",
                shown_.c_str());
  }
  TellUnguarded("the journal could not be written");
}

void UndoJournal::TellUnguarded(const char* why) {
  // This session's records, and those it parked for their character: what an
  // earlier session left is in the journal already.
  std::vector<const JournalRecord*> unguarded;
  for (const JournalRecord& record : earlier_) {
    if (parkedSessions_.contains(record.session)) unguarded.push_back(&record);
  }
  for (const JournalRecord& record : session_) unguarded.push_back(&record);
  for (const JournalRecord* each : unguarded) {
    const JournalRecord& record = *each;
    if (!unguardedTold_.insert({record.code, record.session}).second) continue;
    for (const JournalValue& value : record.values) {
      Logger::log(support::kWarn,
                  "journal: %s of %s is not guarded across a crash (%s); it is %s now, its value before the effect "
                  "was %s",
                  value.name.c_str(), record.code.c_str(), why, values_.Text(value.name, value.written).c_str(),
                  values_.Text(value.name, value.original).c_str());
    }
  }
}

std::vector<JournalCheck> UndoJournal::Fingerprint(std::string_view code) {
  // What this effect changes is no use to tell the character by. A value that
  // another running effect holds is taken as the player's own behind it (the
  // check also lets through what that effect wrote, see Fits), and every value
  // the character shows as its own later in the session widens the check
  // (Observe).
  const std::vector<std::string_view> changing = values_.ValueNames(code);
  std::vector<JournalCheck> checks;
  for (const std::string_view name : values_.FingerprintNames()) {
    if (Contains(changing, name)) continue;
    const auto value = values_.Read(name);
    if (!value) continue;
    const JournalValue* held = HeldBy(session_, name, *value);
    const std::int64_t own = held != nullptr ? held->original : *value;
    checks.push_back({std::string(name), own, own});
  }
  return checks;
}

void UndoJournal::Record(std::string_view code) {
  std::vector<JournalValue> changed = values_.DescribeUndo(code);
  if (changed.empty()) return;
  Load();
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
  if (std::erase_if(session_, [&](const JournalRecord& r) { return r.code == code; }) == 0) return;
  Save();
}

std::string UndoJournal::CharacterMismatch(const JournalRecord& record, const std::vector<JournalRecord>& group) {
  if (record.fingerprint.empty()) return "nothing left to tell the character by";
  std::string mismatch;
  for (const JournalCheck& check : record.fingerprint) {
    const auto now = values_.Read(check.name);
    if (now && Fits(check, *now, group, record.session)) continue;
    if (!mismatch.empty()) mismatch += ", ";
    std::string was = values_.Text(check.name, check.value);
    if (check.high != check.value) was += " to " + values_.Text(check.name, check.high);
    mismatch += check.name + " " + (now ? values_.Text(check.name, *now) : std::string("unreadable")) + ", was " + was;
  }
  return mismatch.empty() ? mismatch : "another character: " + mismatch;
}

const char* UndoJournal::Origin(const JournalRecord& record) const {
  return parkedSessions_.contains(record.session) ? "kept for this character since it was last played"
                                                   : "left by an earlier session";
}

void UndoJournal::Refuse(const JournalRecord& record, const JournalValue& value, const std::string& reason) {
  const std::string original = values_.Text(value.name, value.original);
  Logger::log(support::kWarn, "journal: %s of %s %s not restored (%s); its value before the effect was %s",
              value.name.c_str(), record.code.c_str(), Origin(record), reason.c_str(), original.c_str());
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
  // The same rule as an effect's own end: what the game changed since stays.
  const std::optional<std::int64_t> target = values_.WriteBack(value.name, value.original, value.written, *now);
  if (!target || *target == *now) {
    Logger::log(support::kInfo,
                "journal: %s of %s %s left as the game set it (%s; the effect wrote %s, %s before)",
                value.name.c_str(), record.code.c_str(), Origin(record), nowText.c_str(),
                values_.Text(value.name, value.written).c_str(), values_.Text(value.name, value.original).c_str());
    return true;
  }
  if (!values_.Write(value.name, *target)) {
    Refuse(record, value, "the write failed");
    return false;
  }
  const std::string restored = values_.Text(value.name, *target);
  Logger::log(support::kInfo, "journal: restored %s of %s %s (%s -> %s)", value.name.c_str(), record.code.c_str(),
              Origin(record), nowText.c_str(), restored.c_str());
  overlay_.PushEntry("end", "journal: " + value.name + " " + nowText + " -> " + restored);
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
  if (recovered_) return;
  // While this session's effects hold the character's values, they do not
  // tell who it is: the recovery waits until none does.
  if (!session_.empty()) return;
  recovered_ = true;
  Load();
  if (earlier_.empty()) return;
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
      if (record.session == *session && mismatch.empty()) mismatch = CharacterMismatch(record, earlier_);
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
  if (session_.empty()) return;
  std::vector<std::pair<std::string_view, std::int64_t>> now;
  for (const std::string_view name : values_.FingerprintNames()) {
    if (const auto value = values_.Read(name)) now.emplace_back(name, *value);
  }
  // A character only partly within reach tells nothing yet.
  if (now.size() != values_.FingerprintNames().size()) return;
  const auto each = [&](auto&& visit) {
    for (JournalRecord& record : session_) {
      for (JournalCheck& check : record.fingerprint) {
        for (const auto& [name, value] : now) {
          if (check.name == name) visit(record, check, value);
        }
      }
    }
  };
  if (!observing_) {
    bool fits = true;
    each([&](const JournalRecord& record, const JournalCheck& check, std::int64_t value) {
      fits = fits && Fits(check, value, session_, record.session);
    });
    if (!fits) {
      // Another character: nothing of this session's records is its own.
      std::string mismatch;
      for (const JournalRecord& record : session_) {
        if (mismatch.empty()) mismatch = CharacterMismatch(record, session_);
      }
      Park(mismatch);
      return;
    }
    observing_ = true;
  }
  bool widened = false;
  each([&](const JournalRecord&, JournalCheck& check, std::int64_t value) {
    // What an effect of the session holds is not the character's own.
    if (HeldBy(session_, check.name, value) != nullptr) return;
    if (value < check.value || value > check.high) widened = true;
    check.value = std::min(check.value, value);
    check.high = std::max(check.high, value);
  });
  if (widened) Save();
}

void UndoJournal::Park(const std::string& mismatch) {
  for (const JournalRecord& record : session_) {
    Logger::log(support::kInfo,
                "journal: %s of %s wait for their own character (%s); nothing is written into this one, and they come "
                "back when that character is played again",
                HeldText(record).c_str(), record.code.c_str(), mismatch.c_str());
    told_.insert({record.code, record.session});
    if (parkedSink_) parkedSink_(record.code);
  }
  parkedSessions_.insert(sessionNumber_);
  earlier_.insert(earlier_.end(), session_.begin(), session_.end());
  session_.clear();
  // The records made from now on are the new character's.
  ++sessionNumber_;
  observing_ = true;
  recovered_ = false;
  Bound();
  Save();
  // The character now played may be one whose records wait: they come back now,
  // before anything else of this cycle or a start touches it.
  Recover();
}

}  // namespace effects
