// Any bytes as the undo journal left by an earlier session: never a crash; a
// journal the reader accepts is exactly what the writer makes of its records;
// and a rejected one writes nothing into the game and is set aside.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "effects/undo_journal.hpp"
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
};

struct NoOverlay final : effects::EffectOverlay {
  void PushEntry(const char*, const std::string&) override {}
  void SetTimers(const std::string&) override {}
};

const std::filesystem::path& Folder() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / ("morvane-fuzz-journal-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto records = support::ParseJournal(text);
  if (records && support::FormatJournal(*records) != text) std::abort();

  const auto path = Folder() / "morvane_sb_tcp.undo";
  std::filesystem::remove(Folder() / "morvane_sb_tcp.undo.bad");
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
  return 0;
}
