#pragma once
// The undo journal's store in memory, for the simulation: the bytes a file
// would hold, and the faults a real disk and a real machine bring (a write that
// fails, a full disk, a file another program holds, a lock another game process
// holds, a file that cannot be read). A write is whole or nothing, as the
// file's is (temporary file, then rename): a write that stops half-way leaves
// the old journal.
#include <optional>
#include <string>
#include <string_view>

#include "support/undo_journal_file.hpp"
#include "support/undo_journal_text.hpp"

namespace sim {

class MemoryJournal final : public support::JournalStore {
 public:
  bool Lock() override { return !heldByOther; }
  void Unlock() override {}
  support::LoadedJournal Load() override {
    if (!text) return {};
    if (unreadable) return {support::JournalLoad::Unreadable, {}};
    auto records = support::ParseJournal(*text);
    if (!records) return {support::JournalLoad::Bad, {}};
    return {support::JournalLoad::Loaded, std::move(*records)};
  }
  bool Write(std::string_view written) override {
    if (failingWrites > 0) {
      --failingWrites;
      return false;
    }
    text = std::string(written);
    return true;
  }
  bool SetAside() override {
    text.reset();
    return true;
  }

  std::optional<std::string> text;  // nothing: no journal yet
  int failingWrites = 0;             // the next writes that fail
  bool heldByOther = false;          // another game process holds the lock
  bool unreadable = false;           // there, but cannot be read
};

}  // namespace sim
