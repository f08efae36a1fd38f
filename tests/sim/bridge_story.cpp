#include "bridge_story.hpp"

#include <chrono>
#include <sstream>
#include <string_view>

#include "effects/effect_catalog.hpp"
#include "effects/effect_engine.hpp"
#include "effects/game_undo_values.hpp"
#include "effects/journaled_game.hpp"
#include "effects/undo_journal.hpp"
#include "game/effect_actions.hpp"
#include "support/log_capture.hpp"
#include "unit/stand_in_game.hpp"

namespace sim {
namespace {

using support::GameState;

// The values effects may leave behind, by the testbed's key, with the undo
// journal's names for them (how the bridge tells the player what to set).
struct CheckedValue {
  const char* key;
  std::vector<const char*> journalNames;
};
const std::vector<CheckedValue>& Checked() {
  static const std::vector<CheckedValue> values = {
      {"playthrough", {"playthrough"}},
      {"str", {"strength"}},
      {"dex", {"dexterity"}},
      {"basemaxhp", {"base_max_hp"}},
      {"slot0", {"slot_0"}},
      {"slot1", {"slot_1"}},
      {"slot2", {"slot_2"}},
      {"slot3", {"slot_3"}},
      {"slot4", {"slot_4"}},
      {"slot5", {"slot_5"}},
      {"head", {"head_size"}},
      {"body0", {"body_size_0"}},
      {"body1", {"body_size_1"}},
      {"body2", {"body_size_2"}},
      {"body3", {"body_size_3"}},
      {"body4", {"body_size_4"}},
      {"body5", {"body_size_5"}},
      {"noattack", {"no_attack_flag"}},
      {"pflags", {"infinite_stamina_flag", "infinite_fp_flag"}},
      {"inventory", {"infinite_inventory_flag"}},
      {"invuln", {"invulnerable_flag"}},
      {"invis", {"visibility"}},
      // Not saved: a restart of the game resets it (an unload out of reach names it).
      {"speed", {"speed"}},
  };
  return values;
}

// What the game keeps in a character's save (the rest is the game's own at a start).
const std::vector<std::string>& SavedKeys() {
  static const std::vector<std::string> keys = {
      "playthrough", "str",   "dex",   "basemaxhp", "gender", "souls", "slot0",    "slot1",     "slot2",
      "slot3",       "slot4", "slot5", "head",      "body0",  "body1", "body2",    "body3",     "body4",
      "body5",       "noattack", "pflags", "inventory", "invuln", "invis"};
  return keys;
}

// The characters of the stories: distinct in what tells one from another.
const std::vector<std::map<std::string, std::string>>& Profiles() {
  static const std::vector<std::map<std::string, std::string>> profiles = {
      {},
      {{"playthrough", "2"}, {"str", "33"}, {"dex", "28"}, {"basemaxhp", "800"}},
      {{"playthrough", "1"}, {"str", "12"}, {"dex", "40"}, {"basemaxhp", "420"}},
  };
  return profiles;
}

// Timed codes and a few one-shots a viewer may send besides.
const std::vector<std::string>& Codes() {
  static const std::vector<std::string> codes = [] {
    std::vector<std::string> all;
    for (const effects::CatalogEntry& row : effects::EffectCatalog()) {
      if (row.timed) all.emplace_back(row.code);
    }
    for (const char* oneShot : {"gender", "hp1", "soulsadd", "heal20"}) all.emplace_back(oneShot);
    return all;
  }();
  return codes;
}

// The game as the bridge gives it to the engine: the real actions, and the
// player as the stand-in world has it.
struct PlayerGame final : effects::EffectGame {
  PlayerGame(game::EffectActions& a, const bool& alive) : actions(a), alive_(alive) {}
  bool LinkReady() override { return true; }
  bool AliveStreakReached() override { return alive_; }
  bool PlayerAlive() override { return alive_; }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keep) override {
    return actions.Apply(code, quantity, keep);
  }
  void TickEffect(std::string_view code) override { actions.Tick(code); }
  bool StopEffect(std::string_view code) override { return actions.Stop(code); }
  void ForgetUndo(std::string_view code) override { actions.Forget(code); }
  const char* MissingSignature(std::string_view) override { return nullptr; }
  game::EffectActions& actions;

 private:
  const bool& alive_;
};

// The app's side: how many answers each id got.
struct Service final : effects::EffectOverlay, effects::EffectService {
  void PushEntry(const char*, const std::string&) override {}
  void SetTimers(const std::string&) override {}
  void Respond(std::uint32_t, std::int32_t, const std::string&) override {}
  void Respond(std::uint32_t, std::int32_t, const std::string&, std::int32_t) override {}
  void MarkAnswered(std::uint32_t id) override { ++answers[id]; }
  std::map<std::uint32_t, int> answers;
};

std::string Int(int value) { return std::to_string(value); }

}  // namespace

// One start of the bridge, as the worker drives it.
struct Story::Bridge {
  Bridge(const game::GameAddresses& addresses, MemoryJournal& store, const bool& alive)
      : actions(addresses, effects::ActionsOf), game(actions, alive) {
    journal.Open(store, "morvane_sb_tcp.undo", true);
  }
  game::EffectActions actions;
  effects::GameUndoValues values{actions.game(), actions.state()};
  Service service;
  effects::UndoJournal journal{values, service, [] { return std::int64_t{1'800'000'000}; }};
  PlayerGame game;
  effects::JournaledGame journaled{game, journal};
  effects::EffectEngine::SteadyTime now{};
  effects::EffectEngine engine{journaled, service, nullptr, [this] { return now; }};

  // Nothing runs, holds or waits to be undone.
  [[nodiscard]] bool Quiet() const {
    if (!engine.TimedEffects().empty() || !engine.PendingRestores().empty()) return false;
    for (const std::string& code : Codes()) {
      if (engine.UntimedHolds(code) > 0 || engine.OutstandingSteps(code) > 0) return false;
    }
    return true;
  }
};

Story::Story(testing_support::StandInGame& world, std::uint32_t seed, bool trace)
    : world_(world), seed_(seed), trace_(trace), random_(seed) {
  for (const auto& profile : Profiles()) {
    world_.NewWorld();
    for (const auto& [key, value] : profile) world_.Set(key, value);
    Character c;
    const auto fields = testbed::ParseFields(world_.world().State());
    for (const std::string& key : SavedKeys()) c.save[key] = fields.at(key);
    for (const CheckedValue& v : Checked()) c.own[v.key] = fields.at(v.key);
    characters_.push_back(std::move(c));
  }
}

Story::~Story() = default;

std::string Story::Run() {
  log_ = std::make_unique<testing_support::LogCapture>();
  StartGame(0);
  const int sessions = 3 + static_cast<int>(Pick(3));
  for (int session = 0; session < sessions && failure_.empty(); ++session) {
    Note("-- start " + Int(session + 1) + " of the bridge, character " + Int(static_cast<int>(current_)));
    PlaySession(session + 1 == sessions);
  }
  // Every character once more, each with a bridge of its own and a journal
  // that works: what waited for it has come back.
  journal_.heldByOther = journal_.unreadable = false;
  journal_.failingWrites = 0;
  for (std::size_t c = 0; c < characters_.size() && failure_.empty(); ++c) {
    Note("last look with character " + Int(static_cast<int>(c)));
    SaveGame();
    StartGame(c);
    StartBridge();
    Cycle();
    Check("at the last look", true);
    bridge_.reset();
  }
  if (!failure_.empty()) {
    // The log is read only to explain a failure; it goes with the capture.
    failure_ += trace_ ? "the log:\n" : "the journal's, undo and unload lines in the log:\n";
    std::istringstream lines(log_->Text());
    for (std::string line; std::getline(lines, line);) {
      if (trace_ || line.find("journal:") != std::string::npos || line.find("undo:") != std::string::npos ||
          line.find("unload:") != std::string::npos) {
        failure_ += "  " + line + "\n";
      }
    }
  }
  log_.reset();
  return failure_;
}

void Story::StartGame(std::size_t character) {
  world_.NewWorld();
  PutCharacter(character);
  reachable_ = true;
  dead_ = false;
}

void Story::PutCharacter(std::size_t character) {
  for (const auto& [key, value] : characters_[character].save) world_.Set(key, value);
  current_ = character;
}

void Story::SaveGame() {
  const auto fields = testbed::ParseFields(world_.world().State());
  for (const std::string& key : SavedKeys()) characters_[current_].save[key] = fields.at(key);
}

void Story::StartBridge() {
  if (trace_) Note("the journal:\n" + journal_.text.value_or("(none)\n"));
  bridge_ = std::make_unique<Bridge>(world_.addresses(), journal_, alive_);
  // A journal this start cannot take leaves the earlier records where they
  // are, for a later start: only the last look can judge them.
  journalUsable_ = !journal_.heldByOther && !journal_.unreadable;
  checkedThisStart_ = false;
  ++totals_.starts;
}

// One worker cycle: the journal's turn, the timed pass, the waiting undos.
void Story::Cycle() {
  alive_ = reachable_ && !dead_;
  const GameState state = !reachable_ ? GameState::Loading : dead_ ? GameState::Dead : GameState::Ready;
  if (state == GameState::Loading) bridge_->journal.CharacterMayChange();
  if (state == GameState::Ready) {
    bridge_->journal.Recover();
    bridge_->journal.Observe();
    if (!checkedThisStart_) {
      checkedThisStart_ = true;
      Check("at the first Ready cycle of a start");
    }
  }
  bridge_->now += std::chrono::milliseconds(100);
  bridge_->engine.AdvanceTimedEffects(state, &bridge_->service);
  bridge_->engine.RetryPendingRestores();
}

void Story::Cycles(std::uint32_t n) {
  for (std::uint32_t i = 0; i < n && failure_.empty(); ++i) Cycle();
}

void Story::Dispatch(bool stop) {
  service::Command c;
  c.id = 1 + Pick(10);
  const auto& table = bridge_->engine.TimedEffects();
  const bool running = table.contains(c.id);
  if (stop) {
    c.type = 2;
    c.code = running && Pick(3) != 0 ? table.at(c.id).code : Codes()[Pick(static_cast<std::uint32_t>(Codes().size()))];
  } else {
    c.type = 1;
    c.code = Pick(25) == 0 ? "stopall" : Codes()[Pick(static_cast<std::uint32_t>(Codes().size()))];
    const std::uint32_t kind = Pick(10);
    if (kind < 5) {
      c.duration = static_cast<std::int32_t>(100 + Pick(4000));
    } else if (kind == 5) {
      c.durationMalformed = true;
      c.durationText = "5000.5";
    }  // else none: only a stop naming the code, or stop-all, ends it
    // A start before the first Ready cycle (a request the app sends again as
    // the game comes up) leaves that cycle nothing to check: the session's end does.
    checkedThisStart_ = true;
  }
  Note(std::string(stop ? "stop " : "start ") + c.code + " id " + Int(static_cast<int>(c.id)) +
       (stop ? "" : " dur " + (c.durationMalformed ? std::string("bad") : Int(c.duration))));
  const int before = bridge_->service.answers[c.id];
  if (stop) {
    bridge_->engine.DispatchStop(c, bridge_->service);
  } else {
    (void)bridge_->engine.DispatchStart(c, bridge_->service);
  }
  // The ends of what stop-all or a replacing start ends are reports, not answers.
  const int got = bridge_->service.answers[c.id] - before;
  if (got != 1) Fail("request id " + Int(static_cast<int>(c.id)) + " got " + Int(got) + " answers");
}

// A level-up of strength or dexterity, whatever effect holds it: the
// character's own value goes up with it. The worker looks at the game ten
// times a second: no loading screen comes before it has seen the new value.
void Story::LevelUp() {
  if (!reachable_ || dead_ || levelUps_ >= 5) return;
  ++levelUps_;
  const char* key = Pick(2) == 0 ? "str" : "dex";
  Character& me = characters_[current_];
  world_.Set(key, Int(std::stoi(world_.Value(key)) + 1));
  me.own[key] = Int(std::stoi(me.own[key]) + 1);
  Note(std::string("level-up of ") + key);
  Cycle();
}

// The game puts the maximum HP back now and then, under "ohko" too; the
// worker's next cycle, a tenth of a second later, sees it.
void Story::GameRestoresMax() {
  if (!reachable_ || dead_) return;
  Note("the game restores the maximum HP");
  world_.Set("basemaxhp", characters_[current_].own["basemaxhp"]);
  Cycle();
}

// A loading screen; behind it the game may put another character in place
// (the one played before is saved as it is).
void Story::Load(bool another) {
  Note(another ? "loading screen, another character comes" : "loading screen");
  world_.world().Unlink();
  reachable_ = false;
  Cycles(1 + Pick(4));
  if (another) {
    SaveGame();
    std::size_t next = Pick(static_cast<std::uint32_t>(characters_.size() - 1));
    if (next >= current_) ++next;
    PutCharacter(next);
    Note("  character " + Int(static_cast<int>(next)));
  }
  world_.world().Relink();
  reachable_ = true;
  // The player is back in the world for a moment before anything else happens.
  Cycle();
}

void Story::Die() {
  Note("death");
  world_.world().Die();
  dead_ = true;
  Cycles(1 + Pick(4));
  world_.world().Revive();
  dead_ = false;
}

void Story::JournalFault() {
  const std::uint32_t kind = Pick(3);
  if (kind == 0) {
    journal_.failingWrites = 1 + static_cast<int>(Pick(3));
    Note("the next " + Int(journal_.failingWrites) + " journal writes fail");
  } else if (kind == 1) {
    journal_.heldByOther = !journal_.heldByOther;
    Note(journal_.heldByOther ? "another game process holds the journal" : "the journal's lock is free again");
  } else {
    journal_.unreadable = !journal_.unreadable;
    Note(journal_.unreadable ? "the journal cannot be read" : "the journal can be read again");
  }
}

void Story::PlaySession(bool last) {
  levelUps_ = 0;
  StartBridge();
  if (Pick(4) == 0) Dispatch(false);
  Cycle();
  const int steps = 20 + static_cast<int>(Pick(40));
  for (int step = 0; step < steps && failure_.empty(); ++step) {
    ++totals_.events;
    const std::uint32_t r = Pick(100);
    if (r < 33) {
      Dispatch(false);
    } else if (r < 48) {
      Dispatch(true);
    } else if (r < 63) {
      Cycles(1 + Pick(12));
      QuietCheck();
    } else if (r < 67) {
      Load(false);
    } else if (r < 71) {
      Load(true);
    } else if (r < 74) {
      Die();
    } else if (r < 78) {
      LevelUp();
    } else if (r < 80) {
      GameRestoresMax();
    } else if (r < 82) {
      JournalFault();
    } else {
      Cycles(1 + Pick(40));
      QuietCheck();
    }
  }
  if (!failure_.empty()) return;
  if (Pick(100) < 45) {
    // The bridge is unloaded while the game runs on: everything ends now,
    // within the player's reach or (a loading screen) not.
    const bool outOfReach = Pick(4) == 0;
    Note(outOfReach ? "unload during a loading screen" : "unload");
    world_.world().Unlink();
    reachable_ = !outOfReach;
    if (reachable_) world_.world().Relink();
    alive_ = reachable_ && !dead_;
    bridge_->engine.EndEverything(bridge_->service);
    bridge_->journal.Close();
    bridge_.reset();
    if (!reachable_) {
      world_.world().Relink();
      reachable_ = true;
    }
    Check("right after an unload");
    if (last || Pick(2) == 0) return;  // a later load of the bridge, same game
    SaveGame();                       // or the player quits and starts again
    StartGame(Pick(3) == 0 ? Pick(static_cast<std::uint32_t>(characters_.size())) : current_);
  } else {
    // The game crashes (or quits: the process ends without our undos), and
    // starts again with the same character or another one.
    Note("crash");
    bridge_.reset();
    SaveGame();
    StartGame(Pick(10) < 6 ? current_ : Pick(static_cast<std::uint32_t>(characters_.size())));
  }
}

// Every effect has ended and the player is in the world: its values are its own.
void Story::QuietCheck() {
  if (!failure_.empty() || !reachable_ || dead_ || !bridge_->Quiet()) return;
  Cycle();  // a Ready cycle: the journal gives back what waited for this character
  if (bridge_->Quiet()) Check("once every effect had ended");
}

void Story::Check(const std::string& when, bool always) {
  if (!failure_.empty() || (!always && !journalUsable_)) return;
  const Character& me = characters_[current_];
  const auto fields = testbed::ParseFields(world_.world().State());
  for (const CheckedValue& v : Checked()) {
    const std::string now = fields.at(v.key);
    const std::string own = me.own.at(v.key);
    if (now == own) continue;
    if (Told(v.key)) {
      ++totals_.told;
      continue;
    }
    Fail("character " + Int(static_cast<int>(current_)) + ", " + when + ": " + v.key + " is " + now +
         ", its own is " + own + ", and nothing told the player");
    return;
  }
}

// The player has been told what to set for the value, in this story's log.
bool Story::Told(const std::string& key) const {
  const std::string text = log_->Text();
  for (const CheckedValue& v : Checked()) {
    if (v.key != key) continue;
    for (const char* name : v.journalNames) {
      std::istringstream lines(text);
      for (std::string line; std::getline(lines, line);) {
        const bool journal = line.find(std::string("journal: ") + name + " of ") != std::string::npos &&
                             (line.find("not restored") != std::string::npos ||
                              line.find("forgot") != std::string::npos ||
                              line.find("not guarded") != std::string::npos ||
                              // a character levelled up in a start that could not
                              // take the journal no longer fits its records
                              line.find("[WARN] journal: ") != std::string::npos);
        const bool unload = line.find("unload: the player was out of reach") != std::string::npos &&
                            line.find(std::string(" ") + name + " ") != std::string::npos;
        if (journal || unload) return true;
      }
    }
  }
  return false;
}

void Story::Note(const std::string& what) {
  trail_ += "  " + what;
  if (trace_) {
    // The values that tell the characters apart, as the event found them.
    const auto fields = testbed::ParseFields(world_.world().State());
    trail_ += "   [";
    for (const char* key : {"playthrough", "str", "dex", "basemaxhp"}) trail_ += std::string(" ") + fields.at(key);
    trail_ += " ]";
  }
  trail_ += "\n";
}

void Story::Fail(const std::string& what) {
  if (!failure_.empty()) return;
  failure_ = "seed " + std::to_string(seed_) + ": " + what + "\nevents:\n" + trail_;
}

}  // namespace sim
