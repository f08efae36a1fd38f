#include "support/session_files.hpp"

#include <algorithm>
#include <cstdio>

namespace support {
namespace {

// The name without its ".session": the start time, then the number, so that
// names in this order are sessions in the order they started.
std::u16string_view Stem(std::u16string_view name) { return name.substr(0, name.size() - kSessionFileSuffix.size()); }

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

platform::PathString SessionFileName(const platform::LocalTime& start, int attempt) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u", start.year % 10000, start.month % 100,
                start.day % 100, start.hour % 100, start.minute % 100, start.second % 100);
  platform::PathString name(kSessionFilePrefix);
  name += platform::Widen(text);
  if (attempt > 0) name += platform::Widen("-" + std::to_string(attempt + 1));
  name += kSessionFileSuffix;
  return name;
}

bool IsSessionFileName(std::u16string_view name) {
  if (!name.starts_with(kSessionFilePrefix) || !name.ends_with(kSessionFileSuffix)) return false;
  const std::u16string_view stem = Stem(name).substr(kSessionFilePrefix.size());
  // yyyymmdd-hhmmss, then maybe -N
  if (stem.size() != 15 && !(stem.size() == 17 && stem[15] == u'-' && stem[16] >= u'2' && stem[16] <= u'9')) {
    return false;
  }
  for (std::size_t i = 0; i < 15; ++i) {
    if (i == 8 ? stem[i] != u'-' : !IsDigit(stem[i])) return false;
  }
  return true;
}

std::vector<platform::PathString> SessionFiles(const platform::PathString& folder) {
  std::vector<platform::PathString> names = platform::ListFiles(folder);
  std::erase_if(names, [](const platform::PathString& name) { return !IsSessionFileName(name); });
  std::sort(names.begin(), names.end(),
            [](const platform::PathString& a, const platform::PathString& b) { return Stem(a) < Stem(b); });
  return names;
}

std::size_t PruneSessionFiles(const platform::PathString& folder, std::size_t keep) {
  const std::vector<platform::PathString> names = SessionFiles(folder);
  if (names.size() <= keep) return 0;
  std::size_t deleted = 0;
  for (std::size_t i = 0; i + keep < names.size(); ++i) {
    const platform::PathString path = folder + names[i];
    // A file another process still writes cannot be had: it stays.
    platform::File held = platform::LockFileExclusively(path);
    if (!held.IsOpen()) continue;
    held.Close();
    if (platform::DeletePath(path)) ++deleted;
  }
  return deleted;
}

}  // namespace support
