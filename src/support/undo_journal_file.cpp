#include "support/undo_journal_file.hpp"

#include <array>
#include <cstdint>

namespace support {
namespace {

// Errors that mean "there is no such file" rather than "cannot look".
bool IsAbsence(std::uint32_t error) {
  constexpr std::array<std::uint32_t, 3> kAbsent = {2, 3, 123};
  for (std::uint32_t e : kAbsent) {
    if (e == error) return true;
  }
  return false;
}

}  // namespace

LoadedJournal LoadJournal(const platform::PathString& path) {
  const std::uint32_t exists = platform::PathExistsError(path);
  if (exists != 0 && IsAbsence(exists)) return {};
  LoadedJournal loaded;
  loaded.status = JournalLoad::Bad;
  const auto size = platform::FileSize(path);
  if (!size || *size > kMaxJournalBytes) return loaded;
  const auto text = platform::ReadWholeFile(path);
  if (!text) return loaded;
  auto records = ParseJournal(*text);
  if (!records) return loaded;
  loaded.status = JournalLoad::Loaded;
  loaded.records = std::move(*records);
  return loaded;
}

bool WriteFileAtomically(const platform::PathString& path, std::string_view text) {
  const platform::PathString temporary = path + u".tmp";
  {
    platform::File file = platform::CreateFileReplacing(temporary);
    if (!file.IsOpen()) return false;
    if (!file.Write(text.data(), text.size()) || !file.Flush()) {
      file.Close();
      platform::DeletePath(temporary);
      return false;
    }
  }
  if (platform::ReplacePath(temporary, path)) return true;
  platform::DeletePath(temporary);
  return false;
}

bool SetAsideBadJournal(const platform::PathString& path) { return platform::ReplacePath(path, path + u".bad"); }

}  // namespace support
