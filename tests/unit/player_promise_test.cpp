// The promise to the player, as one randomized test: once every effect has
// ended, by its time, a stop, stop-all, an unload of the bridge, or a crash
// and the next start, every value an effect touched is the player's own again,
// or the player has been told what to set. Seeded stories of sessions, each a
// bridge (real effect actions, undo journal and engine) over the stand-in game:
// starts and stops with running, ended and unknown ids, reused ids, durations
// good and malformed, stop-all, loading screens, deaths, level-ups; each ends
// by an unload, or by a crash and a restart with the same or another
// character. After every unload and at the first Ready cycle of every session
// (after its recovery), the character played has its own values. A failure
// names its seed: MORVANE_PROMISE_SEED=N replays that story alone;
// MORVANE_PROMISE_STORIES sets how many run.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "effects/effect_catalog.hpp"
#include "effects/effect_engine.hpp"
#include "effects/game_undo_values.hpp"
#include "effects/journaled_game.hpp"
#include "effects/undo_journal.hpp"
#include "game/effect_actions.hpp"
#include "stand_in_game.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace {

using support::GameState;
using testing_support::StandInGame;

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
      {"speed", {}},  // not saved: a restart of the game resets it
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
std::vector<std::string> Codes() {
  std::vector<std::string> codes;
  for (const effects::CatalogEntry& row : effects::EffectCatalog()) {
    if (row.timed) codes.emplace_back(row.code);
  }
  for (const char* oneShot : {"gender", "hp1", "soulsadd", "heal20"}) codes.emplace_back(oneShot);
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
  const char* MissingSignature(std::string_view) override { return nullptr; }
  game::EffectActions& actions;

 private:
  const bool& alive_;
};

struct Quiet final : effects::EffectOverlay, effects::EffectService {
  void PushEntry(const char*, const std::string&) override {}
  void SetTimers(const std::string&) override {}
  void Respond(std::uint32_t, std::int32_t, const std::string&) override {}
  void Respond(std::uint32_t, std::int32_t, const std::string&, std::int32_t) override {}
  void MarkAnswered(std::uint32_t) override {}
};

// One start of the bridge, as the worker drives it.
struct Bridge {
  Bridge(const game::GameAddresses& addresses, const std::filesystem::path& journalPath, const bool& alive)
      : actions(addresses, effects::ActionsOf), game(actions, alive) {
    journal.Open(platform::Widen(journalPath.string()), true);
  }
  game::EffectActions actions;
  effects::GameUndoValues values{actions.game(), actions.state()};
  Quiet quiet;
  effects::UndoJournal journal{values, quiet, [] { return std::int64_t{1'800'000'000}; }};
  PlayerGame game;
  effects::JournaledGame journaled{game, journal};
  effects::EffectEngine::SteadyTime now{};
  effects::EffectEngine engine{journaled, quiet, nullptr, [this] { return now; }};
};

class Story {
 public:
  Story(StandInGame& world, const std::filesystem::path& folder, std::uint32_t seed)
      : world_(world), journalPath_(folder / "morvane_sb_tcp.undo"), seed_(seed), random_(seed), codes_(Codes()) {
    std::filesystem::remove(journalPath_);
    for (const auto& profile : Profiles()) {
      world_.NewWorld();
      for (const auto& [key, value] : profile) world_.Set(key, value);
      Character c;
      for (const std::string& key : SavedKeys()) c.save[key] = world_.Value(key);
      for (const CheckedValue& v : Checked()) c.own[v.key] = world_.Value(v.key);
      characters_.push_back(std::move(c));
    }
  }

  // Runs the story; empty, or what broke the promise.
  std::string Run() {
    StartGame(0);
    const int sessions = 3 + static_cast<int>(random_() % 3);
    for (session_ = 0; session_ < sessions && failure_.empty(); ++session_) PlaySession(session_ + 1 == sessions);
    // Every character once more, each with a bridge of its own: what waited
    // for it has come back.
    for (std::size_t c = 0; c < characters_.size() && failure_.empty(); ++c) {
      Note("last look with character " + std::to_string(c));
      SaveGame();
      StartGame(c);
      StartBridge();
      Cycle();
      bridge_.reset();
    }
    return failure_;
  }

  int sessions() const { return sessionsPlayed_; }
  int events() const { return events_; }
  int told() const { return told_; }

 private:
  struct Character {
    std::map<std::string, std::string> save;  // what its save holds
    std::map<std::string, std::string> own;   // its own values of the checked ones
  };

  std::uint32_t Pick(std::uint32_t n) { return static_cast<std::uint32_t>(random_() % n); }

  void StartGame(std::size_t character) {
    world_.NewWorld();
    for (const auto& [key, value] : characters_[character].save) world_.Set(key, value);
    current_ = character;
    reachable_ = true;
    dead_ = false;
  }
  void SaveGame() {
    for (const std::string& key : SavedKeys()) characters_[current_].save[key] = world_.Value(key);
  }
  void StartBridge() {
    bridge_ = std::make_unique<Bridge>(world_.addresses(), journalPath_, alive_);
    checkedThisStart_ = false;
    ++sessionsPlayed_;
  }
  void UpdateAlive() { alive_ = reachable_ && !dead_; }

  // One worker cycle: the journal's turn, the timed pass, the waiting undos.
  void Cycle() {
    UpdateAlive();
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
    bridge_->engine.AdvanceTimedEffects(state, &bridge_->quiet);
    bridge_->engine.RetryPendingRestores();
  }
  void Cycles(std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) Cycle();
  }

  void Start() {
    service::Command c;
    c.id = 1 + Pick(10);
    c.type = 1;
    c.code = Pick(25) == 0 ? "stopall" : codes_[Pick(static_cast<std::uint32_t>(codes_.size()))];
    const std::uint32_t kind = Pick(10);
    if (kind < 5) {
      c.duration = static_cast<std::int32_t>(100 + Pick(4000));
    } else if (kind == 5) {
      c.durationMalformed = true;
      c.durationText = "5000.5";
    }  // else none: only a stop naming the code, or stop-all, ends it
    // A start before the first Ready cycle (a request the app sends again as the
    // game comes up) leaves that cycle nothing to check: the session's end does.
    checkedThisStart_ = true;
    Note("start " + c.code + " id " + std::to_string(c.id) + " dur " +
         (c.durationMalformed ? std::string("bad") : std::to_string(c.duration)));
    (void)bridge_->engine.DispatchStart(c, bridge_->quiet);
  }

  void Stop() {
    service::Command c;
    c.id = 1 + Pick(10);
    c.type = 2;
    const auto& table = bridge_->engine.TimedEffects();
    const auto running = table.find(c.id);
    if (running != table.end() && Pick(3) != 0) {
      c.code = running->second.code;
    } else {
      c.code = codes_[Pick(static_cast<std::uint32_t>(codes_.size()))];
    }
    Note("stop " + c.code + " id " + std::to_string(c.id));
    bridge_->engine.DispatchStop(c, bridge_->quiet);
  }

  // Ordinary progress: a level-up raises strength and dexterity (while no
  // effect holds them).
  void LevelUp() {
    if (!reachable_ || dead_) return;
    Character& me = characters_[current_];
    if (world_.Value("str") != me.own["str"] || world_.Value("dex") != me.own["dex"]) return;
    const auto& engine = bridge_->engine;
    for (const auto& [id, entry] : engine.TimedEffects()) {
      if (entry.code == "clumsy") return;
    }
    if (engine.UntimedHolds("clumsy") > 0) return;
    for (const std::string& code : engine.PendingRestores()) {
      if (code == "clumsy") return;
    }
    for (const char* key : {"str", "dex"}) {
      const std::string raised = std::to_string(std::stoi(me.own[key]) + 1);
      world_.Set(key, raised);
      me.own[key] = raised;
    }
    Note("level-up");
    // The worker looks at the game ten times a second: no loading screen comes
    // before it has seen the new values.
    Cycle();
  }

  void Load() {
    Note("loading screen");
    world_.world().Unlink();
    reachable_ = false;
    Cycles(1 + Pick(4));
    world_.world().Relink();
    reachable_ = true;
    // The player is back in the world for a moment before anything else happens.
    Cycle();
  }

  void Die() {
    Note("death");
    world_.world().Die();
    dead_ = true;
    Cycles(1 + Pick(4));
    world_.world().Revive();
    dead_ = false;
  }

  void PlaySession(bool last) {
    StartBridge();
    Note("session with character " + std::to_string(current_));
    if (Pick(4) == 0) Start();
    Cycle();
    const int steps = 20 + static_cast<int>(Pick(40));
    for (int step = 0; step < steps && failure_.empty(); ++step) {
      ++events_;
      const std::uint32_t r = Pick(100);
      if (r < 35) {
        Start();
      } else if (r < 52) {
        Stop();
      } else if (r < 72) {
        Cycles(1 + Pick(12));
      } else if (r < 77) {
        Load();
      } else if (r < 81) {
        Die();
      } else if (r < 85) {
        LevelUp();
      } else {
        Cycles(1 + Pick(40));
      }
    }
    if (!failure_.empty()) return;
    if (Pick(100) < 45) {
      // The bridge is unloaded while the game runs on: everything ends now.
      Note("unload");
      if (!reachable_) {
        world_.world().Relink();
        reachable_ = true;
      }
      UpdateAlive();
      bridge_->engine.EndEverything(bridge_->quiet);
      bridge_.reset();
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

  void Check(const std::string& when) {
    if (!failure_.empty()) return;
    const Character& me = characters_[current_];
    for (const CheckedValue& v : Checked()) {
      const std::string now = world_.Value(v.key);
      const std::string own = me.own.at(v.key);
      if (now == own) continue;
      if (Told(v)) {
        ++told_;
        continue;
      }
      std::ostringstream out;
      out << "seed " << seed_ << ", session " << session_ + 1 << ", character " << current_ << ", " << when << ": "
          << v.key << " is " << now << ", its own is " << own << ", and nothing told the player\nevents:\n"
          << trail_ << "the journal's lines in the log:\n";
      std::istringstream lines(log_.Text());
      for (std::string line; std::getline(lines, line);) {
        if (line.find("journal:") != std::string::npos) out << "  " << line << "\n";
      }
      failure_ = out.str();
      return;
    }
  }

  // The player has been told what to set for the value.
  bool Told(const CheckedValue& v) const {
    const std::string text = log_.Text();
    for (const char* name : v.journalNames) {
      const std::string prefix = std::string("journal: ") + name + " of ";
      for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        const std::string line = text.substr(at, text.find('\n', at) - at);
        if (line.find("not restored") != std::string::npos || line.find("forgot") != std::string::npos) return true;
      }
    }
    return false;
  }

  void Note(const std::string& what) { trail_ += "  " + what + "\n"; }

  testing_support::LogCapture log_;
  StandInGame& world_;
  std::filesystem::path journalPath_;
  std::uint32_t seed_;
  std::mt19937 random_;
  std::vector<std::string> codes_;
  std::vector<Character> characters_;
  std::size_t current_ = 0;
  bool reachable_ = true;
  bool dead_ = false;
  bool alive_ = true;
  std::unique_ptr<Bridge> bridge_;
  bool checkedThisStart_ = false;
  int session_ = 0;
  int sessionsPlayed_ = 0;
  int events_ = 0;
  int told_ = 0;
  std::string trail_;
  std::string failure_;
};

std::optional<std::uint32_t> EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  return static_cast<std::uint32_t>(std::strtoul(text, nullptr, 10));
}

TEST(PlayerPromise, EveryValueIsThePlayersOwnAfterEveryWayAnEffectEnds) {
  // The journal is written at every record: a folder in memory where there is one.
  const std::filesystem::path shm = "/dev/shm";
  testing_support::TempDir folder = std::filesystem::is_directory(shm) ? testing_support::TempDir(shm)
                                                                         : testing_support::TempDir();
  StandInGame world;
  const std::optional<std::uint32_t> only = EnvNumber("MORVANE_PROMISE_SEED");
  // The sanitizers run each story ten times slower: fewer there, the same seeds first.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr std::uint32_t kStories = 100;
#else
  constexpr std::uint32_t kStories = 600;
#endif
  const std::uint32_t stories = only ? 1 : EnvNumber("MORVANE_PROMISE_STORIES").value_or(kStories);
  int sessions = 0, events = 0, told = 0;
  for (std::uint32_t n = 0; n < stories; ++n) {
    const std::uint32_t seed = only ? *only : 20261213 + n;
    Story story(world, folder.path(), seed);
    const std::string failure = story.Run();
    sessions += story.sessions();
    events += story.events();
    told += story.told();
    ASSERT_TRUE(failure.empty()) << failure << "(replay: MORVANE_PROMISE_SEED=" << seed << ")";
  }
  std::printf("[ promise  ] %u stories, %d bridge starts, %d events; %d values left to the player with word of "
              "what to set\n",
              stories, sessions, events, told);
}

}  // namespace
