// The undo journal against the stand-in game's memory and the real effect
// actions: what each effect's record holds, records made before the answer and
// gone when the undo lands, and the next session's recovery (restored only for
// the same character and an unchanged value), the bad journal and the setting.
#include "effects/undo_journal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "effects/effect_catalog.hpp"
#include "effects/effect_engine.hpp"
#include "effects/game_undo_values.hpp"
#include "effects/journaled_game.hpp"
#include "game/effect_actions.hpp"
#include "game/undo_values.hpp"
#include "stand_in_game.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"
#include "support/undo_journal_file.hpp"

namespace {

using testing_support::StandInGame;

struct RecordingOverlay final : effects::EffectOverlay {
  std::vector<std::string> entries;  // "status:text"
  void PushEntry(const char* status, const std::string& text) override {
    entries.push_back(std::string(status) + ":" + text);
  }
  void SetTimers(const std::string&) override {}
};

// The game as the bridge gives it to the engine, over the test's effect actions.
struct ActionsGame final : effects::EffectGame {
  explicit ActionsGame(game::EffectActions& a) : actions(a) {}
  bool LinkReady() override { return true; }
  bool AliveStreakReached() override { return true; }
  bool PlayerAlive() override { return true; }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override {
    return actions.Apply(code, quantity, keepWaitingOriginals);
  }
  void TickEffect(std::string_view code) override { actions.Tick(code); }
  bool StopEffect(std::string_view code) override { return actions.Stop(code); }
  void ForgetUndo(std::string_view code) override { actions.Forget(code); }
  const char* MissingSignature(std::string_view) override { return nullptr; }
  game::EffectActions& actions;
};

// Reads the journal file as the next session would.
std::vector<support::JournalRecord> OnDisk(const std::filesystem::path& path) {
  const auto text = testing_support::ReadFile(path);
  const auto records = support::ParseJournal(text);
  EXPECT_TRUE(records) << "not a whole journal:\n" << text;
  return records.value_or(std::vector<support::JournalRecord>{});
}

std::vector<std::string> Codes(const std::vector<support::JournalRecord>& records) {
  std::vector<std::string> codes;
  for (const auto& r : records) codes.push_back(r.code);
  return codes;
}

// One session of the bridge: its effect actions (saved values), its journal and
// engine. A new session over the same world is a restart of the game.
struct Session {
  Session(const game::GameAddresses& addresses, const std::filesystem::path& path, bool enabled = true)
      : actions(addresses, effects::ActionsOf), values(addresses, actions.state()), journal(values, overlay), journaled(game, journal),
        engine(journaled, overlay, [](std::string_view) {}, [this] { return now; }) {
    journal.Open(platform::Widen(path.string()), enabled);
  }
  struct Service final : effects::EffectService {
    std::function<void(std::uint32_t)> onAnswer;
    void Respond(std::uint32_t id, std::int32_t, const std::string&) override { onAnswer(id); }
    void Respond(std::uint32_t id, std::int32_t, const std::string&, std::int32_t) override { onAnswer(id); }
    void MarkAnswered(std::uint32_t) override {}
  };
  service::Command Start(std::uint32_t id, const std::string& code, std::int32_t duration, std::uint32_t type = 1) {
    service::Command c;
    c.id = id;
    c.code = code;
    c.duration = duration;
    c.type = type;
    return c;
  }

  game::EffectActions actions;
  effects::GameUndoValues values;
  RecordingOverlay overlay;
  effects::UndoJournal journal;
  ActionsGame game{actions};
  effects::JournaledGame journaled;
  effects::EffectEngine::SteadyTime now{};
  effects::EffectEngine engine;
  Service service;
};

class UndoJournalTest : public ::testing::Test {
 protected:
  std::string Value(const char* key) { return game.Value(key); }

  testing_support::LogCapture log;
  StandInGame game;
  testing_support::TempDir dir;
  std::filesystem::path path = dir.path() / "morvane_sb_tcp.undo";
};

// For every timed code whose undo writes something back: the record names
// every value the start changed, with the value it left and exactly what the
// stop then writes back.
TEST_F(UndoJournalTest, EachRecordHoldsWhatTheStopWritesBack) {
  std::vector<std::string_view> everyName(game::FingerprintNames().begin(), game::FingerprintNames().end());
  for (const effects::CatalogEntry& row : effects::EffectTable()) {
    for (const game::UndoTarget& target : row.actions.undo) everyName.push_back(target.value);
  }
  int journaled = 0;
  for (const effects::CatalogEntry& row : effects::EffectTable()) {
    if (!row.timed) continue;
    SCOPED_TRACE(std::string(row.code));
    game.NewWorld();
    game.Set("playthrough", "3");
    game::EffectActions actions{game.addresses(), effects::ActionsOf};
    std::map<std::string_view, std::int64_t> before;
    for (std::string_view n : everyName) before[n] = game::ReadUndoValue(game.addresses(), n).value();
    ASSERT_EQ(actions.Apply(row.code, 1), game::kEffectApplied);
    const auto described = game::DescribeUndo(game.addresses(), row.actions.undo, actions.state());
    EXPECT_EQ(described.size(), row.actions.undo.size());
    for (std::string_view n : everyName) {
      const bool changed = game::ReadUndoValue(game.addresses(), n).value() != before[n];
      const bool recorded = std::any_of(described.begin(), described.end(), [&](auto& v) { return v.name == n; });
      EXPECT_TRUE(recorded || !changed) << n << " changed without a record";
    }
    for (const auto& v : described) EXPECT_EQ(game::ReadUndoValue(game.addresses(), v.name), v.written) << v.name;
    ASSERT_TRUE(actions.Stop(row.code));
    for (const auto& v : described) EXPECT_EQ(game::ReadUndoValue(game.addresses(), v.name), v.original) << v.name;
    for (const auto& v : described) EXPECT_TRUE(game::IsUndoValueName(v.name)) << v.name;
    if (!described.empty()) ++journaled;
  }
  // clumsy, the playthrough two, ohko, animemode, the sizes, the five flags, invisible.
  EXPECT_EQ(journaled, 13);
}

TEST_F(UndoJournalTest, RecordedBeforeTheAnswerAndGoneWhenTheUndoLands) {
  Session s(game.addresses(), path);
  std::vector<std::string> seenAtAnswer;
  s.service.onAnswer = [&](std::uint32_t) {
    const auto codes = Codes(OnDisk(path));
    seenAtAnswer.push_back(codes.empty() ? "" : codes.back());
  };
  ASSERT_TRUE(s.engine.DispatchStart(s.Start(1, "clumsy", 5000), s.service));
  ASSERT_TRUE(s.engine.DispatchStart(s.Start(2, "playthrunuminc", 0), s.service));  // nothing ends it but a stop
  ASSERT_TRUE(s.engine.DispatchStart(s.Start(3, "invulnerable", 9000), s.service));
  ASSERT_TRUE(s.engine.DispatchStart(s.Start(4, "hp1", 0), s.service));              // changes nothing lasting
  EXPECT_EQ(seenAtAnswer, (std::vector<std::string>{"clumsy", "playthrunuminc", "invulnerable", "invulnerable"}));
  const auto records = OnDisk(path);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].values[0].name, "strength");
  EXPECT_EQ(records[0].values[0].original, 20);
  EXPECT_EQ(records[0].values[0].written, 1);
  // The clumsy record tells the character by what clumsy does not change.
  EXPECT_EQ(records[0].fingerprint.size(), 3u);
  for (const auto& check : records[0].fingerprint) EXPECT_NE(check.name.rfind("strength", 0), 0u);

  // Its end: the undo lands, the record goes.
  s.now += std::chrono::milliseconds(100);
  for (int i = 0; i < 60; ++i) {
    s.now += std::chrono::milliseconds(100);
    s.engine.AdvanceTimedEffects(support::GameState::Ready, &s.service);
  }
  EXPECT_EQ(Value("str"), "20");
  EXPECT_EQ(Codes(OnDisk(path)), (std::vector<std::string>{"playthrunuminc", "invulnerable"}));
  // A stop for the start with no duration.
  s.engine.DispatchStop(s.Start(2, "playthrunuminc", 0, 2), s.service);
  EXPECT_EQ(Value("playthrough"), "0");
  EXPECT_EQ(Codes(OnDisk(path)), (std::vector<std::string>{"invulnerable"}));
  // An undo that cannot land keeps the record until the deferred restore lands.
  game.Set("player", "0");
  s.engine.DispatchStop(s.Start(3, "invulnerable", 0, 2), s.service);
  EXPECT_EQ(Codes(OnDisk(path)), (std::vector<std::string>{"invulnerable"}));
  game.Set("player", "1");
  s.engine.RetryPendingRestores();
  EXPECT_TRUE(OnDisk(path).empty());
  // Stop-all.
  ASSERT_TRUE(s.engine.DispatchStart(s.Start(6, "noattack", 9000), s.service));
  EXPECT_EQ(Codes(OnDisk(path)), (std::vector<std::string>{"noattack"}));
  ASSERT_TRUE(s.engine.DispatchStart(s.Start(7, "stopall", 0), s.service));
  EXPECT_TRUE(OnDisk(path).empty());
}

// A session that starts timed effects and ends without their undos (a crash).
void CrashWith(const game::GameAddresses& addresses, const std::filesystem::path& path,
               const std::vector<std::string>& codes) {
  Session s(addresses, path);
  s.service.onAnswer = [](std::uint32_t) {};
  std::uint32_t id = 1;
  for (const std::string& code : codes) ASSERT_TRUE(s.engine.DispatchStart(s.Start(id++, code, 10000), s.service)) << code;
}

TEST_F(UndoJournalTest, TheNextSessionRestoresOnlyWhatIsSurelyTheEffects) {
  const struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> meanwhile;  // the values the next session loads
    bool enabled;
    const char* str;
    const char* dex;
    std::vector<std::string> logged;
    std::vector<std::string> overlay;
    std::size_t recordsLeft;
  } cases[] = {
      {"the same character",
       {},
       true,
       "20",
       "15",
       {"[INFO] journal: restored strength of clumsy left by an earlier session (1 -> 20)",
        "[INFO] journal: restored dexterity of clumsy left by an earlier session (1 -> 15)"},
       {"end:journal: strength 1 -> 20", "end:journal: dexterity 1 -> 15"},
       0},
      {"another character: the record waits for its own",
       {{"playthrough", "5"}},
       true,
       "1",
       "1",
       {"[WARN] journal: strength of clumsy left by an earlier session waits for its own character (another "
        "character: playthrough 5, was 0); its value before the effect was 20",
        "[WARN] journal: dexterity of clumsy left by an earlier session waits for its own character (another "
        "character: playthrough 5, was 0); its value before the effect was 15"},
       {"warn:journal: strength waits for its character, was 20",
        "warn:journal: dexterity waits for its character, was 15"},
       1},
      {"strength levelled up under the effect: the level-ups count on top of the player's own",
       {{"str", "7"}},
       true,
       "26",
       "15",
       {"[INFO] journal: restored strength of clumsy left by an earlier session (7 -> 26)",
        "[INFO] journal: restored dexterity of clumsy"},
       {"end:journal: strength 7 -> 26", "end:journal: dexterity 1 -> 15"},
       0},
      {"strength past the player's own (a save from before the effect, levelled up): it stays",
       {{"str", "23"}},
       true,
       "23",
       "15",
       {"[INFO] journal: strength of clumsy left by an earlier session left as the game set it (23; the effect "
        "wrote 1, 20 before)",
        "[INFO] journal: restored dexterity of clumsy"},
       {"end:journal: dexterity 1 -> 15"},
       0},
      {"strength back already", {{"str", "20"}}, true, "20", "15", {"[INFO] journal: restored dexterity"},
       {"end:journal: dexterity 1 -> 15"}, 0},
      {"the journal off", {}, false, "1", "1", {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    game.NewWorld();
    std::filesystem::remove(path);
    CrashWith(game.addresses(), path, {"clumsy"});
    for (const auto& [key, value] : c.meanwhile) game.Set(key, value);
    const std::size_t mark = log.Text().size();
    Session next(game.addresses(), path, c.enabled);
    next.journal.Recover();
    EXPECT_EQ(Value("str"), c.str);
    EXPECT_EQ(Value("dex"), c.dex);
    const std::string logged = log.Text().substr(mark);
    for (const std::string& line : c.logged) EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
    EXPECT_EQ(testing_support::CountOf(logged, "journal:"), c.logged.size()) << logged;
    EXPECT_EQ(next.overlay.entries, c.overlay);
    EXPECT_EQ(OnDisk(path).size(), c.recordsLeft);
    // Only the first Ready cycle of a session recovers.
    next.journal.Recover();
    EXPECT_EQ(log.Text().size() - mark, logged.size());
  }
}

TEST_F(UndoJournalTest, LayeredEffectsComeBackNewestFirst) {
  game.Set("playthrough", "2");
  CrashWith(game.addresses(), path, {"clumsy", "ohko", "headsize_lg", "invulnerable"});
  ASSERT_EQ(Value("basemaxhp"), "1");
  const auto records = OnDisk(path);
  ASSERT_EQ(records.size(), 4u);
  // The ohko record was made with clumsy on: it tells the character by the
  // player's own strength and dexterity behind clumsy's 1 (which the check
  // also lets through, as clumsy's record of the same start holds it).
  for (const auto& check : records[1].fingerprint) {
    EXPECT_NE(check.name, "base_max_hp");
    if (check.name == "strength" || check.name == "dexterity") {
      EXPECT_EQ(check.value, check.name == "strength" ? 20 : 15) << check.name;
    }
  }
  Session next(game.addresses(), path);
  next.journal.Recover();
  EXPECT_EQ(Value("str"), "20");
  EXPECT_EQ(Value("dex"), "15");
  EXPECT_EQ(Value("basemaxhp"), "500");
  EXPECT_EQ(Value("head"), "0.0");
  EXPECT_EQ(Value("invuln"), "0");
  EXPECT_EQ(log.Count("[INFO] journal: restored"), 5u);
  EXPECT_TRUE(log.Has("journal: restored head_size of headsize_lg left by an earlier session (8 -> 0)"));
  EXPECT_EQ(log.Count("[WARN]"), 0u);
  EXPECT_TRUE(OnDisk(path).empty());
}

TEST_F(UndoJournalTest, RepeatedStartsOfOneCodeKeepOneRecordOfWhatItsStopWritesBack) {
  game.Set("playthrough", "2");
  {
    Session s(game.addresses(), path);
    s.service.onAnswer = [](std::uint32_t) {};
    for (std::uint32_t id = 1; id <= 3; ++id) {
      ASSERT_TRUE(s.engine.DispatchStart(s.Start(id, "playthrunuminc", 0), s.service));
    }
    ASSERT_EQ(Value("playthrough"), "5");
    // The first start's original, not what the first one wrote.
    EXPECT_EQ(s.actions.state().savedPlaythrough, 2);
    const auto records = OnDisk(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].values[0].original, 2);
    EXPECT_EQ(records[0].values[0].written, 5);
  }  // the game crashes
  Session next(game.addresses(), path);
  next.journal.Recover();
  EXPECT_EQ(Value("playthrough"), "2");
}

TEST_F(UndoJournalTest, AnUnloadedBridgeLeavesItsRecordsToItsNextStart) {
  Session s(game.addresses(), path);
  s.service.onAnswer = [](std::uint32_t) {};
  ASSERT_TRUE(s.engine.DispatchStart(s.Start(1, "clumsy", 10000), s.service));
  s.engine.DiscardTimedEffects();  // the shut-down forgets them, undone or not
  s.journal.Open(platform::Widen(path.string()), true);
  s.journal.Recover();
  EXPECT_EQ(Value("str"), "20");
  EXPECT_TRUE(OnDisk(path).empty());
}

TEST_F(UndoJournalTest, ABadJournalIsSetAsideAndNothingIsWritten) {
  CrashWith(game.addresses(), path, {"clumsy"});
  const std::string whole = testing_support::ReadFile(path);
  for (const std::string& bad : {whole.substr(0, whole.size() / 2), std::string("morvane-sb undo journal 9\n"),
                                 support::FormatJournal({{"clumsy", {{"luck", 20, 1}}, {}}})}) {
    SCOPED_TRACE(bad);
    testing_support::WriteFile(path, bad);
    std::filesystem::remove(dir.path() / "morvane_sb_tcp.undo.bad");
    const std::size_t warnings = log.Count("[WARN]");
    const std::string setAside = "is not a journal this bridge can read; set aside as .bad, nothing restored from it";
    const std::size_t setAsideBefore = log.Count(setAside);
    Session next(game.addresses(), path);
    next.journal.Recover();
    EXPECT_EQ(Value("str"), "1");
    EXPECT_EQ(log.Count("[WARN]"), warnings + 1);
    EXPECT_EQ(log.Count(setAside), setAsideBefore + 1);
    EXPECT_EQ(testing_support::ReadFile(dir.path() / "morvane_sb_tcp.undo.bad"), bad);
    EXPECT_FALSE(std::filesystem::exists(path));
    // The session keeps a journal of its own from its first record.
    next.service.onAnswer = [](std::uint32_t) {};
    game.Set("str", "20");
    ASSERT_TRUE(next.engine.DispatchStart(next.Start(1, "clumsy", 10000), next.service));
    EXPECT_EQ(Codes(OnDisk(path)), std::vector<std::string>{"clumsy"});
  }
}

}  // namespace

namespace {

// The promise across a crash, for the sequences that once broke it: a start
// that came before the recovery, the character's own changes since the record,
// and another character's session in between.
class UndoJournalPromiseTest : public UndoJournalTest {
 protected:
  // What a crashed session leaves: its records, the values it wrote.
  void Crash(std::unique_ptr<Session>& session) { session.reset(); }
  std::unique_ptr<Session> NewSession() {
    auto s = std::make_unique<Session>(game.addresses(), path);
    s->service.onAnswer = [](std::uint32_t) {};
    return s;
  }
  void RunOut(Session& s, int ms) {
    for (int done = 0; done < ms; done += 100) {
      s.now += std::chrono::milliseconds(100);
      s.engine.AdvanceTimedEffects(support::GameState::Ready, &s.service);
    }
  }
};

// The worker's turn of the journal on a cycle in the given state.
void JournalCycle(Session& s, support::GameState state) {
  if (state == support::GameState::Loading) s.journal.CharacterMayChange();
  if (state == support::GameState::Ready) {
    s.journal.Recover();
    s.journal.Observe();
  }
  s.now += std::chrono::milliseconds(100);
  s.engine.AdvanceTimedEffects(state, &s.service);
  s.engine.RetryPendingRestores();
}

// Both with the journal's file and without it: the character is checked in
// memory either way.
TEST_F(UndoJournalPromiseTest, AnEffectsEndWritesNothingIntoAnotherCharacterAndItsOwnGetsItBack) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "journal on" : "journal off");
    game.NewWorld();
    std::filesystem::remove(path);
    Session s(game.addresses(), path, enabled);
    std::vector<std::uint32_t> answered;
    s.service.onAnswer = [&](std::uint32_t id) { answered.push_back(id); };
    JournalCycle(s, support::GameState::Ready);
    ASSERT_TRUE(s.engine.DispatchStart(s.Start(1, "clumsy", 4000), s.service));
    ASSERT_TRUE(s.engine.DispatchStart(s.Start(2, "ohko", 4000), s.service));
    JournalCycle(s, support::GameState::Ready);
    // A loading screen, behind which the game puts character B in place.
    const std::string saveOfA = game.world().State();
    JournalCycle(s, support::GameState::Loading);
    for (const auto& [key, value] :
         std::map<const char*, const char*>{{"str", "33"}, {"dex", "28"}, {"playthrough", "2"}, {"basemaxhp", "800"}}) {
      game.Set(key, value);
    }
    for (int i = 0; i < 50; ++i) JournalCycle(s, support::GameState::Ready);
    EXPECT_TRUE(s.engine.TimedEffects().empty());
    // Applied, paused, resumed, finished.
    EXPECT_EQ(std::count(answered.begin(), answered.end(), 1u), 4);
    EXPECT_EQ(std::count(answered.begin(), answered.end(), 2u), 4);
    EXPECT_EQ(Value("str"), "33");
    EXPECT_EQ(Value("dex"), "28");
    EXPECT_EQ(Value("playthrough"), "2");
    EXPECT_EQ(Value("basemaxhp"), "800");
    EXPECT_TRUE(log.Has("[INFO] journal: strength 1 (its own 20), dexterity 1 (its own 15) of clumsy wait for their "
                        "own character"));
    if (enabled) {
      EXPECT_EQ(Codes(OnDisk(path)), (std::vector<std::string>{"clumsy", "ohko"}));
    }
    // A's save, with the values the effects left in it, is loaded again.
    JournalCycle(s, support::GameState::Loading);
    for (const char* key : {"str", "dex", "playthrough", "basemaxhp"}) {
      game.Set(key, testbed::ParseFields(saveOfA)[key]);
    }
    ASSERT_EQ(Value("str"), "1");
    for (int i = 0; i < 3; ++i) JournalCycle(s, support::GameState::Ready);
    EXPECT_EQ(Value("str"), "20");
    EXPECT_EQ(Value("dex"), "15");
    EXPECT_EQ(Value("basemaxhp"), "500");
    EXPECT_TRUE(log.Has("journal: restored strength of clumsy kept for this character since it was last played (1 "
                        "-> 20)"));
    if (enabled) {
      EXPECT_TRUE(OnDisk(path).empty());
    }
  }
}

TEST_F(UndoJournalPromiseTest, ALevelUpUnderAnEffectCountsOnTopOfThePlayersOwnValue) {
  auto s = NewSession();
  JournalCycle(*s, support::GameState::Ready);
  ASSERT_TRUE(s->engine.DispatchStart(s->Start(1, "clumsy", 1000), s->service));
  ASSERT_TRUE(s->engine.DispatchStart(s->Start(2, "headsize_lg", 1000), s->service));
  game.Set("str", "2");  // a level-up of strength while clumsy holds it at 1
  game.Set("head", "2.5");  // the game sets the head's size its own way
  for (int i = 0; i < 12; ++i) JournalCycle(*s, support::GameState::Ready);
  EXPECT_EQ(Value("str"), "21");
  EXPECT_EQ(Value("dex"), "15");
  EXPECT_EQ(Value("head"), "2.5");
  EXPECT_TRUE(log.Has("[INFO] undo: head_size of headsize_lg left as the game set it (2.5; the effect wrote 8, 0 "
                      "before)"));
  EXPECT_TRUE(OnDisk(path).empty());
}

TEST_F(UndoJournalPromiseTest, AStartBeforeTheFirstReadyCycleFindsTheRecoveryDone) {
  auto s = NewSession();
  ASSERT_TRUE(s->engine.DispatchStart(s->Start(1, "ohko", 10000), s->service));
  Crash(s);
  ASSERT_EQ(Value("basemaxhp"), "1");
  // The app sends the start again as the game comes up: the recovery runs
  // before it, so the start saves the player's own 500.
  s = NewSession();
  ASSERT_TRUE(s->engine.DispatchStart(s->Start(1, "ohko", 1000), s->service));
  EXPECT_TRUE(log.Has("journal: restored base_max_hp of ohko left by an earlier session (1 -> 500)"));
  EXPECT_EQ(Value("basemaxhp"), "1");
  RunOut(*s, 1000);
  EXPECT_EQ(Value("basemaxhp"), "500");
  EXPECT_TRUE(OnDisk(path).empty());
}

TEST_F(UndoJournalPromiseTest, TheCharactersOwnChangesSinceTheRecordDoNotHideIt) {
  auto s = NewSession();
  ASSERT_TRUE(s->engine.DispatchStart(s->Start(1, "noattack", 600000), s->service));
  // A viewer's sex change, then a level-up the bridge sees on a Ready cycle.
  ASSERT_TRUE(s->engine.DispatchStart(s->Start(2, "gender", 0), s->service));
  game.Set("str", "24");
  s->journal.Observe();
  Crash(s);
  ASSERT_EQ(Value("noattack"), "64");
  // The game loads the save it made before the level-up.
  game.Set("str", "20");
  s = NewSession();
  s->journal.Recover();
  EXPECT_EQ(Value("noattack"), "0");
  EXPECT_TRUE(log.Has("journal: restored no_attack_flag of noattack"));
  EXPECT_TRUE(OnDisk(path).empty());
}

TEST_F(UndoJournalPromiseTest, AnotherCharactersSessionLeavesTheRecordsToTheirOwn) {
  auto s = NewSession();
  ASSERT_TRUE(s->engine.DispatchStart(s->Start(1, "noattack", 600000), s->service));
  ASSERT_TRUE(s->engine.DispatchStart(s->Start(2, "clumsy", 600000), s->service));
  Crash(s);
  const std::string own = game.world().State();
  // Another character, whose no-attack flag is off, the original: neither
  // written nor taken as back; the record waits, and the player is told.
  game.NewWorld();
  game.Set("playthrough", "4");
  game.Set("str", "33");
  s = NewSession();
  s->journal.Recover();
  EXPECT_EQ(Value("str"), "33");
  EXPECT_TRUE(log.Has("journal: no_attack_flag of noattack left by an earlier session waits for its own character"));
  EXPECT_EQ(Codes(OnDisk(path)), (std::vector<std::string>{"noattack", "clumsy"}));
  // That character plays with effects of its own, which end as usual.
  ASSERT_TRUE(s->engine.DispatchStart(s->Start(3, "noattack", 1000), s->service));
  RunOut(*s, 1000);
  EXPECT_EQ(Value("noattack"), "0");
  EXPECT_EQ(Codes(OnDisk(path)), (std::vector<std::string>{"noattack", "clumsy"}));
  // A loading screen brings the player's own back, in the same session.
  game.NewWorld();
  for (const char* key : {"str", "dex", "noattack", "playthrough"}) game.Set(key, testbed::ParseFields(own)[key]);
  s->journal.CharacterMayChange();
  s->journal.Recover();
  EXPECT_EQ(Value("noattack"), "0");
  EXPECT_EQ(Value("str"), "20");
  EXPECT_EQ(Value("dex"), "15");
  EXPECT_TRUE(OnDisk(path).empty());
}

TEST_F(UndoJournalPromiseTest, WaitingRecordsAreBounded) {
  // Seventeen crashed sessions of characters that never come back.
  for (int i = 0; i < 17; ++i) {
    game.NewWorld();
    game.Set("playthrough", std::to_string(i % 9));
    game.Set("str", std::to_string(30 + i));
    auto s = NewSession();
    s->journal.Recover();
    ASSERT_TRUE(s->engine.DispatchStart(s->Start(1, "invulnerable", 600000), s->service));
  }
  game.NewWorld();
  game.Set("str", "99");
  auto s = NewSession();
  s->journal.Recover();
  EXPECT_EQ(OnDisk(path).size(), effects::UndoJournal::kMostWaiting);
  EXPECT_TRUE(log.Has("journal: forgot invulnerable_flag of invulnerable (too many records wait)"));
}

TEST_F(UndoJournalPromiseTest, ASecondGameProcessOnTheFolderJournalsNothing) {
  auto first = NewSession();
  ASSERT_TRUE(first->engine.DispatchStart(first->Start(1, "noattack", 600000), first->service));
  auto second = NewSession();
  second->journal.Recover();
  ASSERT_TRUE(second->engine.DispatchStart(second->Start(1, "clumsy", 600000), second->service));
  EXPECT_FALSE(second->journal.Enabled());
  EXPECT_TRUE(log.Has("is held by another game process (or its folder cannot be written); this session journals "
                      "nothing"));
  // The first one's record is untouched.
  EXPECT_EQ(Codes(OnDisk(path)), std::vector<std::string>{"noattack"});
}

}  // namespace
