#include "game/save_start.hpp"

#include <string>

#include "game/save_redirect.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "support/logger.hpp"

namespace game {
namespace {

constexpr std::u16string_view kGameFolder = u"Morvane";
constexpr std::u16string_view kRedirectedFolder = u"MorvaneStormbell";
// A save folder is a few files deep; anything deeper is not the game's.
constexpr int kMaxDepth = 16;
// Files named one by one in the log; the rest are counted.
constexpr int kFilesNamed = 32;
constexpr int kNotBegun = 0;
constexpr int kBeginning = 1;
constexpr int kBegun = 2;

// Only while a start of the bridge runs (see SaveRedirectState::logging).
bool Logging() { return SaveRedirect().logging.load(std::memory_order_acquire); }

struct CopyCount {
  int files = 0;
  int failed = 0;
};

void CopyTree(const std::u16string& from, const std::u16string& to, CopyCount& count, int depth) {
  if (!platform::CreateFolder(to)) {
    ++count.failed;
    return;
  }
  auto entries = platform::ListFolder(from);
  if (!entries) {
    ++count.failed;
    return;
  }
  for (const platform::FolderEntry& entry : *entries) {
    const std::u16string source = from + u"\\" + entry.name;
    const std::u16string target = to + u"\\" + entry.name;
    if (entry.folder) {
      if (depth < kMaxDepth) CopyTree(source, target, count, depth + 1);
      continue;
    }
    if (!platform::CopyNewFile(source, target)) {
      ++count.failed;
      if (Logging()) support::Logger::log(support::kWarn, "hooks: could not copy '%s' to '%s'", platform::Narrow(source).c_str(),
                           platform::Narrow(target).c_str());
      continue;
    }
    if (++count.files <= kFilesNamed) {
      if (Logging()) support::Logger::log(support::kInfo, "hooks: copied '%s' -> '%s'", platform::Narrow(source).c_str(),
                           platform::Narrow(target).c_str());
    }
  }
}

void Begin(const std::u16string& ordinary, const std::u16string& redirected) {
  if (platform::PathExistsError(redirected) == 0) return;  // begun at an earlier start
  if (!SaveRedirect().copyAtStart.load(std::memory_order_acquire)) {
    if (Logging()) support::Logger::log(support::kInfo,
                         "hooks: SaveStart=fresh: the redirected save folder '%s' starts empty (the ordinary one "
                         "is not copied)",
                         platform::Narrow(redirected).c_str());
    return;
  }
  if (platform::PathExistsError(ordinary) != 0) return;  // nothing to copy: a new player
  CopyCount count;
  CopyTree(ordinary, redirected, count, 0);
  if (Logging()) support::Logger::log(count.failed == 0 ? support::kInfo : support::kWarn,
                       "hooks: first start with effects: copied the ordinary save folder '%s' into '%s' (%d files%s); "
                       "the ordinary folder is left as it was",
                       platform::Narrow(ordinary).c_str(), platform::Narrow(redirected).c_str(), count.files,
                       count.failed == 0 ? "" : ", some could not be copied");
}

}  // namespace

void SetSaveStart(SaveStart start) {
  SaveRedirect().copyAtStart.store(start == SaveStart::Copy, std::memory_order_release);
}

void BeginRedirectedFolder(const SavePathDecision& decision) {
  SaveRedirectState& state = SaveRedirect();
  if (decision.place != SavePlace::Ordinary) return;
  int begun = state.folderBegun.load(std::memory_order_acquire);
  if (begun == kBegun) return;
  if (begun == kNotBegun && state.folderBegun.compare_exchange_strong(begun, kBeginning, std::memory_order_acq_rel)) {
    try {
      const std::u16string redirected = decision.path.substr(0, decision.folderEnd);
      const std::u16string ordinary =
          redirected.substr(0, redirected.size() - kRedirectedFolder.size()) + std::u16string(kGameFolder);
      Begin(ordinary, redirected);
    } catch (...) {
      // Out of memory part-way: what was copied stays, and nothing waits on it.
    }
    state.folderBegun.store(kBegun, std::memory_order_release);
    return;
  }
  // Another of the game's threads is copying: its calls wait for the copy.
  while (state.folderBegun.load(std::memory_order_acquire) != kBegun) platform::SleepMs(1);
}

}  // namespace game
