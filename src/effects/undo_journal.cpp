#include "effects/undo_journal.hpp"

#include <algorithm>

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

void UndoJournal::Open(platform::PathString path, bool enabled) {
  path_ = std::move(path);
  enabled_ = enabled && !path_.empty();
  loaded_ = false;
  recovered_ = false;
  writeFailureLogged_ = false;
  earlier_.clear();
  session_.clear();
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
  support::LoadedJournal loaded = support::LoadJournal(path_);
  if (loaded.status == support::JournalLoad::Loaded && AllNamesKnown(loaded.records)) {
    earlier_ = std::move(loaded.records);
    return;
  }
  if (loaded.status == support::JournalLoad::Absent) return;
  const bool moved = support::SetAsideBadJournal(path_);
  Logger::log(support::kWarn, "journal: %s is not a journal this bridge can read; %s, nothing restored from it",
              platform::Narrow(path_).c_str(), moved ? "set aside as .bad" : "could not set it aside");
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
  // Values that this effect, or another one with a record, may change are no
  // use to tell the character by.
  std::vector<std::string_view> changing = values_.ValueNames(code);
  for (const auto* records : {&earlier_, &session_}) {
    for (const JournalRecord& record : *records) {
      if (record.code == code) continue;
      for (const std::string_view name : values_.ValueNames(record.code)) changing.push_back(name);
    }
  }
  std::vector<JournalCheck> checks;
  for (const std::string_view name : values_.FingerprintNames()) {
    if (Contains(changing, name)) continue;
    if (const auto value = values_.Read(name)) checks.push_back({std::string(name), *value});
  }
  return checks;
}

void UndoJournal::Record(std::string_view code) {
  if (!enabled_) return;
  std::vector<JournalValue> changed = values_.DescribeUndo(code);
  if (changed.empty()) return;
  Load();
  std::erase_if(session_, [&](const JournalRecord& r) { return r.code == code; });
  JournalRecord record{std::string(code), std::move(changed), Fingerprint(code)};
  session_.push_back(std::move(record));
  Save();
}

void UndoJournal::Drop(std::string_view code) {
  if (!enabled_) return;
  if (std::erase_if(session_, [&](const JournalRecord& r) { return r.code == code; }) == 0) return;
  Save();
}

std::string UndoJournal::FingerprintMismatch(const JournalRecord& record) {
  if (record.fingerprint.empty()) return "nothing left to tell the character by";
  std::string mismatch;
  for (const JournalCheck& check : record.fingerprint) {
    const auto now = values_.Read(check.name);
    if (now && *now == check.value) continue;
    if (!mismatch.empty()) mismatch += ", ";
    mismatch += check.name + " " + (now ? values_.Text(check.name, *now) : std::string("unreadable")) + ", was " +
                values_.Text(check.name, check.value);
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

void UndoJournal::RestoreRecord(const JournalRecord& record) {
  const std::string mismatch = FingerprintMismatch(record);
  for (const JournalValue& value : record.values) {
    const auto now = values_.Read(value.name);
    if (now && *now == value.original) continue;  // back already: nothing to write, nothing to tell
    if (!now) {
      Refuse(record, value, "it cannot be read");
      continue;
    }
    const std::string nowText = values_.Text(value.name, *now);
    if (!mismatch.empty()) {
      Refuse(record, value, mismatch);
    } else if (*now != value.written) {
      Refuse(record, value, "it is " + nowText + ", not the " + values_.Text(value.name, value.written) +
                                " the effect wrote");
    } else if (!values_.Write(value.name, value.original)) {
      Refuse(record, value, "the write failed");
    } else {
      const std::string original = values_.Text(value.name, value.original);
      Logger::log(support::kInfo, "journal: restored %s of %s left by an earlier session (%s -> %s)",
                  value.name.c_str(), record.code.c_str(), nowText.c_str(), original.c_str());
      overlay_.PushEntry("end", "journal: " + value.name + " " + nowText + " -> " + original);
    }
  }
}

void UndoJournal::Recover() {
  if (!enabled_ || recovered_) return;
  recovered_ = true;
  Load();
  if (earlier_.empty()) return;
  // The newest first: a later effect's record was made over what the earlier
  // ones had written, so undoing in reverse gives each record the values it saw.
  for (auto it = earlier_.rbegin(); it != earlier_.rend(); ++it) RestoreRecord(*it);
  earlier_.clear();
  Save();
}

}  // namespace effects
