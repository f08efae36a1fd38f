// morvane-actions-check: the effect actions, the enemy registry and enemy
// spawning against the stand-in game, in a process of its own that plays the
// game: the game's world, its code (the signatures the bridge scans for and a
// real CreateNpc) in the process's main module, and the bridge's game link
// found by GameLink::Init. Built for both targets; the end-to-end tests run the
// windows build under Wine, where CreateNpc's fault is caught by the vectored
// exception handler. Every catalogue code goes through the bridge's effect
// actions (Apply and Stop). Prints one line per check ("ok NAME" or "FAIL NAME: why") and
// exits with the number of failures. The bridge's log lands beside the program
// (windows) or in the working folder (linux).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "actions_check/catalogue_cases.hpp"
#include "effects/effect_catalog.hpp"
#include "game/accessors.hpp"
#include "game/effect_actions.hpp"
#include "game/game_link.hpp"
#include "support/logger.hpp"
#include "testbed/console.hpp"
#include "testbed/game/game_commands.hpp"
#include "testbed/game/game_thread.hpp"
#include "testbed/game/game_world.hpp"

#if defined(_WIN32)
#include <windows.h>

#include "testbed/win32/game_code_win32.hpp"
#else
#include "platform/standin.hpp"
#include "testbed/game/game_code.hpp"
#include "testbed/posix/mapped_image.hpp"
#endif

namespace {

int failures = 0;

// The bridge's side of this process: its game link, the player's values under
// it and the effect actions, reading the effect table.
struct BridgeSide {
  // The order of these members matters: game is built from link and actions from game, and members
  // are built in the order they are declared.
  game::GameLink link;
  game::GameAddresses game{link};
  game::EffectActions actions{game, effects::ActionsOf};
};
BridgeSide& Bridge() {
  // Made at the first call and never deleted, so no destructor of the link or the actions runs at
  // exit. Every check shares this one instance, and effect state left by one check would be seen
  // by the next.
  static BridgeSide* const bridge = new BridgeSide();
  return *bridge;
}
game::EffectActions& Actions() { return Bridge().actions; }

// A failed check is counted but does not end the run, so the later ones still report. The flush
// sends each line out at once; without it, lines waiting in the buffer would be lost if the
// process crashed.
void Check(bool ok, const std::string& name, const std::string& why = {}) {
  if (ok) {
    std::printf("ok %s\n", name.c_str());
  } else {
    std::printf("FAIL %s%s%s\n", name.c_str(), why.empty() ? "" : ": ", why.c_str());
    ++failures;
  }
  std::fflush(stdout);
}

// The game this process plays: its static pointers and where the bridge logs.
struct Host {
  testbed::StaticPointers pointers;
  std::filesystem::path log;
};

// Has to run before the link's Init. On Windows the running program itself holds the game's code
// and pointers; on linux an image is built and named as the main module. Both branches open the
// logger and work out the path that CheckLog reads at the end.
Host PrepareHost() {
#if defined(_WIN32)
  wchar_t path[MAX_PATH] = {};
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::filesystem::path folder = std::filesystem::path(std::wstring(path, n)).parent_path();
  support::Logger::open(GetModuleHandleW(nullptr));
  return Host{testbed::ExecutablePointers(), folder / "morvane_sb_tcp.log"};
#else
  // Kept until the process ends, because the base given to SetMainModule and the pointers taken
  // from the image serve all the checks that follow.
  static testbed::MappedImage* const image = new testbed::MappedImage(testbed::BuildGameImage());
  // Only the address of this variable is used, in the place where the windows branch passes its
  // module handle.
  static int token = 0;
  platform::standin::SetMainModule(image->base());
  const std::filesystem::path folder = std::filesystem::current_path();
  platform::standin::SetModulePath((folder / "morvane_sb_tcp.so").string());
  support::Logger::open(&token);
  return Host{testbed::ImagePointers(*image), folder / "morvane_sb_tcp.log"};
#endif
}

// A fresh world with the player in place, and its console; with running, the
// game's own thread plays its frames meanwhile (the catalogue's exact values
// are checked without it: stamina and FP would refill).
class Game {
 public:
  // The world comes first because the console's commands are built on it, and Relink comes before
  // the thread so that no frame runs earlier. Without running, frames_ stays null and no thread is
  // started.
  explicit Game(const testbed::StaticPointers& pointers, bool running = false)
      : world_(std::make_unique<testbed::GameWorld>(pointers, testbed::SteadyMilliseconds())),
        console_(testbed::GameCommands(*world_)) {
    world_->Relink();
    if (running) frames_ = std::make_unique<testbed::GameThread>(*world_, 0, nullptr);
  }
  testbed::GameWorld& world() { return *world_; }
  // Returns the reply as one line, such as "ok 1" for "spawns", which the checks compare as a
  // whole. Execute needs somewhere to put quit, but its value is ignored here.
  std::string Command(const std::string& line) {
    bool quit = false;
    return console_.Execute(line, quit).Line();
  }

 private:
  std::unique_ptr<testbed::GameWorld> world_;
  testbed::Console console_;
  std::unique_ptr<testbed::GameThread> frames_;  // stops before the world goes
};

// Writes down each tested field that is not at its idle value, so an empty why is itself the proof
// of rest. Saved values are idle at -1, except savedBaseMaxHp, which is idle at anything below 1.
bool ActionStateAtRest(std::string& why) {
  const game::EffectActionState& s = Actions().state();
  std::ostringstream out;
  if (s.speedLevel != game::kNormalSpeedLevel) out << "speedLevel " << s.speedLevel << " ";
  if (s.frozen) out << "frozen ";
  if (s.animeModeActive) out << "animeModeActive ";
  if (s.savedPlaythrough != -1) out << "savedPlaythrough " << s.savedPlaythrough << " ";
  if (s.savedStrength != -1) out << "savedStrength " << s.savedStrength << " ";
  if (s.savedDexterity != -1) out << "savedDexterity " << s.savedDexterity << " ";
  if (s.savedBaseMaxHp >= 1) out << "savedBaseMaxHp " << s.savedBaseMaxHp << " ";
  for (std::int32_t slot : s.savedSlots) {
    if (slot != -1) out << "savedSlot " << slot << " ";
  }
  why = out.str();
  return why.empty();
}

// Each case gets a new world without the frame thread, but the bridge's effect state is shared by
// them all. That is why it is tested after every case: a leftover would distort the next one.
void CheckCatalogue(const Host& host) {
  const catalogue::EffectCalls calls{
      [](std::string_view code, std::int32_t quantity) { return Actions().Apply(code, quantity); },
      [](std::string_view code) { return Actions().Stop(code); }};
  std::map<std::string, int> perFamily;
  std::vector<std::string> order;
  for (const catalogue::Case& c : catalogue::Cases()) {
    Game game(host.pointers);
    std::vector<std::string> found = catalogue::Run(game.world(), calls, c);
    std::string why;
    if (!ActionStateAtRest(why)) found.push_back("effect state left behind: " + why);
    // The map sorts its keys by name, so order keeps the families as the table first brings them
    // up. This test must come before the writes below, which add the key.
    if (perFamily.find(c.family) == perFamily.end()) order.push_back(c.family);
    if (!found.empty()) {
      std::string all;
      for (const std::string& f : found) all += (all.empty() ? "" : "; ") + f;
      Check(false, std::string("catalogue ") + c.family + " " + catalogue::Describe(c), all);
      // Marks the whole family as failed. The increment below makes it -999999, and the family's
      // other cases are far too few to bring it above zero, so the last loop prints no "ok" for
      // it.
      perFamily[c.family] = -1000000;
    }
    ++perFamily[c.family];
  }
  for (const std::string& family : order) {
    if (perFamily[family] > 0) Check(true, "catalogue " + family + ": " + std::to_string(perFamily[family]) + " cases");
  }
}

std::string EnemyList(Game& game) { return game.Command("enemy list"); }

void CheckEnemies(const Host& host) {
  {
    // As the replies show, "enemy add" takes team, distance, hp and maximum hp, and the list gives
    // index:team:hp/maxhp:distance. Entry 0 is the player, so added enemies start at 1. The
    // distances 19.9 and 25 lie on either side of the 20 m range.
    Game game(host.pointers, true);
    game.Command("enemy add 6 5 100 100");
    game.Command("enemy add 6 19.9 100 100");
    game.Command("enemy add 6 25 100 100");
    const std::int32_t r = Actions().Apply("killenemies", 1);
    const std::string list = EnemyList(game);
    Check(r == 0 && list == "ok 0:1:500/500:0.0 1:6:0/100:5.0 2:6:0/100:19.9 3:6:100/100:25.0",
          "killenemies kills the enemies at 5 and 19.9 m, not the one at 25 m", std::to_string(r) + " " + list);
    // The two enemies in range are dead by now and the live one stands at 25 m, so nothing is left
    // to act on and the result is 1.
    Check(Actions().Apply("killenemies", 1) == 1, "killenemies with no live enemy in range is not applied");
  }
  {
    Game game(host.pointers, true);
    game.Command("enemy add 6 3 200 400");
    game.Command("enemy add 27 8 10 100");
    game.Command("enemy add 5 4 100 100");  // not an enemy team
    // A quarter of 400 is 100, so 200 falls to 100. A quarter of 100 is 25, so 10 stops at 0 and
    // does not go negative. Team 5 keeps its 100.
    const std::int32_t damaged = Actions().Apply("damageenemies", 1);
    std::string list = EnemyList(game);
    Check(damaged == 0 && list == "ok 0:1:500/500:0.0 1:6:100/400:3.0 2:27:0/100:8.0 3:5:100/100:4.0",
          "damageenemies takes a quarter of the maximum from teams 6 and 27", list);
    // This enemy joins after the damage, so it still has 10 and rises by 25 to 35. The first goes
    // from 100 back to 200, and the one at 0 stays there.
    game.Command("enemy add 27 9 10 100");
    const std::int32_t healed = Actions().Apply("healenemies", 1);
    list = EnemyList(game);
    Check(healed == 0 && list == "ok 0:1:500/500:0.0 1:6:200/400:3.0 2:27:0/100:8.0 3:5:100/100:4.0 4:27:35/100:9.0",
          "healenemies gives a quarter of the maximum back, never to the dead", list);
  }
  // Both enemies start at 80/100 and a quarter is 25: damage gives 55, and healing would give 105
  // but stops at the maximum of 100.
  const struct {
    const char* code;
    const char* changed;  // the one character's new "hp/maxhp"
  } singles[] = {{"killenemy", ":0/100:"}, {"damageenemy", ":55/100:"}, {"healenemy", ":100/100:"}};
  for (const auto& single : singles) {
    Game game(host.pointers, true);
    game.Command("enemy add 6 5 80 100");
    game.Command("enemy add 6 6 80 100");
    const std::int32_t r = Actions().Apply(single.code, 1);
    const std::string list = EnemyList(game);
    std::size_t hits = 0;
    // The colon in front of the searched text matters: "0/100:" alone would also be found inside
    // ":80/100:" and count the untouched enemy.
    for (std::size_t at = list.find(single.changed); at != std::string::npos; at = list.find(single.changed, at + 1)) ++hits;
    // Which of the two is changed is left open. One hit shows that a single enemy changed, and the
    // remaining 80/100 shows that the other was spared.
    Check(r == 0 && hits == 1 && list.find(":80/100:") != std::string::npos,
          std::string(single.code) + " changes exactly one of two enemies", list);
  }
  {
    Game game(host.pointers, true);
    game.Command("enemy add 6 5 100 100");
    game.Command("enemy add 6 60 100 100");
    // Distances cannot be read from here on, and the list shows them as "?". The enemy at 60 m,
    // out of range otherwise, must therefore die as well.
    game.Command("enemy nopos");
    const std::int32_t r = Actions().Apply("killenemies", 1);
    const std::string list = EnemyList(game);
    Check(r == 0 && list == "ok 0:1:500/500:0.0 1:6:0/100:? 2:6:0/100:?",
          "without a readable enemy position every enemy counts", list);
  }
}

void CheckSpawning(const Host& host) {
  // One world serves all the steps, and each builds on the last: the spawn count goes 1, 1, 2, and
  // both enemies made must still be there for killenemies.
  Game game(host.pointers, true);
  const std::int32_t first = Actions().Apply("spawn_random", 1);
  const std::string list = EnemyList(game);
  Check(first == 0 && game.Command("spawns") == "ok 1" && list.find(" 1:6:300/300:3.0") != std::string::npos,
        "spawn_random makes one enemy 3 m away through the game's CreateNpc", list);
  const auto made = game.world().Characters();
  Check(made.size() == 2 && made[1].npc > 0 && made[1].think > 0 && made[1].chr > 0,
        "the new enemy is built from the spawn block's npc, think and chr");
  Check(Actions().Apply("spawn_random", 1) == 1, "a second spawn_random at once is too soon");
  // Has to outlast the bridge's wait between spawns. If it did not, the next call would be refused
  // for being too soon and CreateNpc would never be reached.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));

  Check(game.Command("npcfault on") == "ok", "npcfault on");
  // A refusal for being too soon would also give 1 and leave the count at 1. What tells the two
  // apart is the one "CreateNpc call faulted" line that CheckLog asks for.
  const std::int32_t faulted = Actions().Apply("spawn_random", 1);
  Check(faulted == 1 && game.Command("spawns") == "ok 1", "a fault inside CreateNpc is caught and not applied");
  Check(game.Command("npcfault off") == "ok", "npcfault off");
  Check(Actions().Apply("spawn_random", 1) == 0 && game.Command("spawns") == "ok 2",
        "after the fault the bridge and the game go on (a failed spawn does not delay the next)");
  Check(Actions().Apply("killenemies", 1) == 0 && EnemyList(game) == "ok 0:1:500/500:0.0 1:6:0/300:3.0 2:6:0/300:3.0",
        "spawned enemies are in the registry", EnemyList(game));

  // The last successful spawn started the wait anew. It must be over here, so that the map is the
  // reason for the refusals that follow.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  game.Command("map 12345678");
  Check(Actions().Apply("spawn_random", 1) == 1, "spawn_random on a map without a roster is not applied");
  game.Command("map 0");
  Check(Actions().Apply("spawn_random", 1) == 1, "spawn_random without a map is not applied");
  // 2 means that the code is not known at all, while 1 means a known code that could not be
  // applied.
  Check(Actions().Apply("spawn_boss", 1) == 2, "spawn_boss is unknown");
}

void CheckCoverage() {
  // A code added to this list needs the 43 below raised with it, and a case in the table unless it
  // is covered by the enemy or spawn checks.
  const char* catalogueCodes[] = {
      "hp1",           "hphalf",       "hpfull",         "damage20",      "heal20",      "kill",
      "ohko",          "drainstamina", "restorestamina", "drainmp",       "restoremp",   "nostamina",
      "nomp",          "playerspeedinc", "playerspeeddec", "freeze",     "animemode",   "soulsadd",
      "soulssub",      "soulsleak",    "soulmagnet",     "curse",         "blessing",    "playthrunuminc",
      "playthrunumdec", "headsize_lg", "bodysize_lg",    "noattack",      "clumsy",      "infstamina",
      "infmp",         "infinventory", "invulnerable",   "invisible",     "gender",      "credits",
      "killenemy",     "killenemies",  "damageenemy",    "damageenemies", "healenemy",   "healenemies",
      "spawn_random"};
  std::string missing;
  for (const char* code : catalogueCodes) {
    // The six enemy codes and spawn_random need no row in the table, because CheckEnemies and
    // CheckSpawning apply them. Any other code must be found among the cases.
    bool found = std::string(code).find("enem") != std::string::npos || std::string(code) == "spawn_random";
    for (const catalogue::Case& c : catalogue::Cases()) found = found || std::string(c.code) == code;
    if (!found) missing += std::string(" ") + code;
  }
  Check(sizeof catalogueCodes / sizeof *catalogueCodes == 43 && missing.empty(), "every catalogue code is checked",
        missing);
}

// Counts matches that do not overlap. The text searched for must not be empty, or the search would
// never move on and the loop would not end.
std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// Must come after all the other checks, since it closes the logger and counts the lines they
// caused. If the log cannot be opened the text is empty, and every entry fails because each
// expects at least one line.
void CheckLog(const Host& host) {
  support::Logger::close();
  std::ifstream in(host.log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  struct Expected {
    const char* line;
    std::size_t count;
  };
  // The counts hold for the whole run, so another spawn or probe in any check can change them:
  // "created" stands at 2 for the two spawns that succeeded. Entries without a newline at the end
  // match only the beginning of a line, whose rest is left open.
  const Expected expected[] = {
      {"[INFO] enemies: mode=0 all=1 candidates=2 applied=2\n", 3},  // 5 and 19.9 m; the fallback; two spawned
      {"[INFO] registry: resolved via world_chr_man+0x1A0 (slots=", 1},
      {"[WARN] registry: no slot had a readable position - including validated targets WITHOUT the 20 m range check "
       "(pos offset likely wrong; calibrate via regprobe)\n",
       1},
      {"[INFO] spawn: CreateNpc resolved at ", 1},
      {"[INFO] spawn: map raw=0A000000 key=0A000000 (order 1)\n", 1},
      {"[INFO] spawn: created ", 2},
      {"[ERROR] spawn: CreateNpc call faulted (block=", 1},
      {"[WARN] spawn: no resident roster for map 12345678 - see regprobe\n", 1},
      {"[INFO] sbprobe: hp=500/500 (base 500) sp=120/120 mp=100/100 anim=0 speed=1.00 head=0.00 souls=1000", 1},
      {"[WARN] stateprobe: anim chain unresolved (expected until calibration)\n", 1},
      {"[INFO] regprobe: 3 anchors, cached=(", 1},
      {"[INFO] spawnprobe: 21 resident spawn types for this map\n", 1},
  };
  for (const Expected& e : expected) {
    const std::size_t n = CountOf(log, e.line);
    std::string shown = e.line;
    // Without this the newline would split the check's output, which must stay on one line.
    if (!shown.empty() && shown.back() == '\n') shown.pop_back();
    Check(n == e.count, "log has " + std::to_string(e.count) + " x \"" + shown + "\"", "found " + std::to_string(n));
  }
}

}  // namespace

int main() {
  const Host host = PrepareHost();
  {
    Game game(host.pointers);
    // The link is initialised once, for all the games that follow. Its anchors are compared with
    // pointers that PrepareHost fixed before any world existed, so they do not depend on this
    // first world, which ends with the block.
    const bool ready = Bridge().link.Init();
    const game::Anchors anchors = Bridge().link.Current();
    Check(ready && anchors.gameDataManager == reinterpret_cast<game::Address>(host.pointers.gameDataManager) &&
              anchors.worldChrManager == reinterpret_cast<game::Address>(host.pointers.worldChrManager) &&
              anchors.gameState == reinterpret_cast<game::Address>(host.pointers.gameState),
          "game::init finds the game's three static pointers in its code");
    Check(Bridge().game.IsPlayerAlive(), "the player is there");
  }
  CheckCoverage();
  CheckCatalogue(host);
  CheckEnemies(host);
  CheckSpawning(host);
  CheckLog(host);
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures;
}
