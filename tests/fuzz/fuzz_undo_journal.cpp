// Any bytes as the undo journal left by an earlier session: never a crash; a
// journal the reader accepts is exactly what the writer makes of its records;
// and a rejected one writes nothing into the game and is set aside.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "effects/undo_journal.hpp"
#include "game/undo_values.hpp"
#include "support/undo_journal_text.hpp"

namespace {

bool accepted = false;

// Values of a game that knows a handful of names and reads 1 for each; a write
// while the journal was rejected is a fault.
class FuzzValues final : public effects::UndoValues {
 public:
  std::vector<support::JournalValue> DescribeUndo(std::string_view) override { return {}; }
  std::vector<std::string_view> ValueNames(std::string_view) override { return {}; }
  std::span<const std::string_view> FingerprintNames() override { return {}; }
  bool Known(std::string_view name) override {
    return name == "strength" || name == "dexterity" || name == "playthrough" || name == "gender";
  }
  std::optional<std::int64_t> Read(std::string_view) override { return 1; }
  bool Write(std::string_view, std::int64_t) override {
    if (!accepted) std::abort();
    return true;
  }
  std::string Text(std::string_view, std::int64_t value) override { return std::to_string(value); }
  std::optional<std::int64_t> WriteBack(std::string_view name, std::int64_t original, std::int64_t written,
                                        std::int64_t now) override {
    return game::UndoWriteBack(name, original, written, now);
  }
};

struct NoOverlay final : effects::EffectOverlay {
  void PushEntry(const char*, const std::string&) override {}
  void SetTimers(const std::string&) override {}
};

// A folder of this process's own, made once, in memory where the system has a
// memory file system (the journal is written through files, flushed to the
// disk: on a disk that costs more than all the rest of an input).
const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    std::error_code error;
    const std::filesystem::path memory = "/dev/shm";
    const std::filesystem::path base =
        std::filesystem::is_directory(memory, error) ? memory : std::filesystem::temp_directory_path();
    std::filesystem::path made = base / ("morvane-fuzz-journal-" + std::to_string(getpid()));
    std::filesystem::create_directories(made);
    return made;
  }();
  // Gone again when the process ends.
  static const struct RemoveAtExit {
    ~RemoveAtExit() {
      std::error_code error;
      std::filesystem::remove_all(folder, error);
    }
  } removeAtExit;
  return folder;
}

// The input with the checksum of its last "end COUNT SUM" line made right, so
// that the fuzzer reaches past the checksum into the rest of the format.
std::string Resealed(std::string_view text) {
  const std::size_t end = text.rfind("\nend ");
  if (end == std::string_view::npos) return std::string(text);
  const std::string_view before = text.substr(0, end + 1);
  const std::string_view line = text.substr(end + 1);
  const std::size_t countEnd = line.find(' ', 4);
  if (countEnd == std::string_view::npos) return std::string(text);
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : before) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(before) + std::string(line.substr(0, countEnd + 1)) + sum + "\n";
}

void Check(std::string_view text) {
  // The text itself, in memory: what the reader accepts is what the writer makes.
  const auto records = support::ParseJournal(text);
  if (records) {
    // The writer's version comes back byte for byte; a journal of the first
    // version reads the same once written again in the current one.
    const std::string written = support::FormatJournal(*records);
    const bool current = text.starts_with("morvane-sb undo journal " + std::to_string(support::kUndoJournalVersion) + "\n");
    const auto again = current ? records : support::ParseJournal(written);
    if (!again || support::FormatJournal(*again) != (current ? std::string(text) : written)) std::abort();
  }

  // The same text as a journal file left by an earlier session.
  const auto path = Folder() / "morvane_sb_tcp.undo";
  std::error_code error;
  std::filesystem::remove(Folder() / "morvane_sb_tcp.undo.bad", error);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  FuzzValues values;
  NoOverlay overlay;
  effects::UndoJournal journal(values, overlay);
  journal.Open(platform::Widen(path.string()), true);
  accepted = records.has_value();
  journal.Recover();
  if (!records && !std::filesystem::exists(Folder() / "morvane_sb_tcp.undo.bad")) std::abort();
  std::filesystem::remove(path, error);
}

}  // namespace

// The address sanitizer's own work per allocation (filling it, holding freed
// blocks back) would cost more than the code under test: blocks are not
// filled, and the quarantine is kept small.
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=0:quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check(text);
  const std::string resealed = Resealed(text);
  if (resealed != text) Check(resealed);
  return 0;
}
