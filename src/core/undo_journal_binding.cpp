#include "core/undo_journal_binding.hpp"

#include "core/effect_bindings.hpp"
#include "effects/game_undo_values.hpp"
#include "game/game_link.hpp"
#include "overlay/overlay.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"
#include "support/undo_journal_file.hpp"

namespace core {
namespace {

// The journal shows its restores and refusals as recent entries.
class JournalOverlay final : public effects::EffectOverlay {
 public:
  void PushEntry(const char* status, const std::string& text) override { overlay::PushOverlayEntry(status, text); }
  void SetTimers(const std::string&) override {}
};

}  // namespace

effects::UndoJournal& ProcessUndoJournal() {
  static effects::UndoJournal* const journal =
      new effects::UndoJournal(*new effects::GameUndoValues(ProcessEffectActions().state()), *new JournalOverlay());
  return *journal;
}

void OpenUndoJournal() {
  const platform::PathString folder = support::Logger::instance().Folder();
  const bool enabled = support::Config().undoJournal();
  ProcessUndoJournal().Open(folder.empty() ? folder : folder + support::kUndoJournalFileName, enabled);
}

void RecoverUndoJournal(bool ready) {
  if (ready && game::IsGameLinkReady()) ProcessUndoJournal().Recover();
}

}  // namespace core
