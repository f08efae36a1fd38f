#include "support/undo_journal_file.hpp"

#include <array>
#include <cstdint>

#include "platform/clock.hpp"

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

// A virus scanner or a backup program may hold the file for a moment.
constexpr int kTries = 5;
constexpr std::uint32_t kRetryAfterMs = 40;

template <typename Step>
auto Retried(Step step) {
  auto result = step();
  for (int i = 1; i < kTries && !result; ++i) {
    platform::SleepMs(kRetryAfterMs);
    result = step();
  }
  return result;
}

}  // namespace

LoadedJournal LoadJournal(const platform::PathString& path) {
  const std::uint32_t exists = platform::PathExistsError(path);
  if (exists != 0 && IsAbsence(exists)) return {};
  LoadedJournal loaded;
  loaded.status = JournalLoad::Unreadable;
  const auto size = Retried([&] { return platform::FileSize(path); });
  if (!size) return loaded;
  if (*size > kMaxJournalBytes) {
    loaded.status = JournalLoad::Bad;
    return loaded;
  }
  const auto text = Retried([&] { return platform::ReadWholeFile(path); });
  if (!text) return loaded;
  loaded.status = JournalLoad::Bad;
  if (text->size() > kMaxJournalBytes) return loaded;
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
  if (Retried([&] { return platform::ReplacePath(temporary, path); })) return true;
  platform::DeletePath(temporary);
  return false;
}

platform::File LockJournal(const platform::PathString& path) {
  return platform::LockFileExclusively(path + u".lock");
}

bool SetAsideBadJournal(const platform::PathString& path) { return platform::ReplacePath(path, path + u".bad"); }

}  // namespace support
