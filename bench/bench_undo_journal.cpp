// Cost of one undo-journal update: the record made for an applied start (its
// values and fingerprint read, the whole journal formatted, written to a
// temporary file, flushed to the disk and renamed over the old one), with three
// other effects' records in the journal. The worker pays this before it answers.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "effects/undo_journal.hpp"
#include "game/undo_values.hpp"

namespace {

// Values without a game: every read gives the same numbers.
class FixedValues final : public effects::UndoValues {
 public:
  std::vector<support::JournalValue> DescribeUndo(std::string_view code) override {
    if (code == "animemode") {
      std::vector<support::JournalValue> slots;
      for (int i = 0; i < 6; ++i) slots.push_back({"slot_" + std::to_string(i), 100 + i, 110000});
      return slots;
    }
    return {{std::string(code) + "_value", 20, 1}};
  }
  std::vector<std::string_view> ValueNames(std::string_view) override { return {}; }
  std::span<const std::string_view> FingerprintNames() override { return kNames; }
  bool Known(std::string_view) override { return true; }
  std::optional<std::int64_t> Read(std::string_view) override { return 7; }
  bool Write(std::string_view, std::int64_t) override { return true; }
  std::string Text(std::string_view, std::int64_t value) override { return std::to_string(value); }
  std::optional<std::int64_t> WriteBack(std::string_view name, std::int64_t original, std::int64_t written,
                                        std::int64_t now) override {
    return game::UndoWriteBack(name, original, written, now);
  }

 private:
  static constexpr std::string_view kNames[] = {"playthrough", "strength", "dexterity", "base_max_hp", "gender"};
};

struct NoOverlay final : effects::EffectOverlay {
  void PushEntry(const char*, const std::string&) override {}
  void SetTimers(const std::string&) override {}
};

void BM_UndoJournalUpdate(benchmark::State& state) {
  // The flush makes the figure depend on the disk under the temporary folder.
  const auto dir = std::filesystem::temp_directory_path() / "morvane-bench-journal";
  std::filesystem::create_directories(dir);
  FixedValues values;
  NoOverlay overlay;
  effects::UndoJournal journal(values, overlay);
  journal.Open(platform::Widen((dir / "morvane_sb_tcp.undo").string()), true);
  for (const char* code : {"clumsy", "ohko", "invulnerable"}) journal.Record(code);
  for (auto _ : state) journal.Record("animemode");
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UndoJournalUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
