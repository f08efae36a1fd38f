// Game updates: morvane-gamecheck on the stand-in game's images (its three
// builds, as the testbed writes them, and the windows morvane-testbed.exe
// itself) and on files that are no game, and live sessions over real TCP
// against builds 2 and 3: what the check says is out is exactly what the
// bridge refuses, and everything else applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "effects/effect_catalog.hpp"
#include "support/child_process.hpp"
#include "support/stormbell_sim_run.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::StormbellSimRun;
using testing_support::TestbedRun;

struct Ran {
  std::optional<int> exit;
  std::string out;
};

// A path as the build's programs take it (Wine reaches the file system as Z:).
std::string PathFor(Build build, const std::filesystem::path& path) {
  return build == Build::Windows ? "Z:" + path.string() : path.string();
}

// Runs one of the build's programs to its end (under Wine for windows): its
// exit code and its output, read until a line for which last is true (a Wine
// server it started may keep the output open).
Ran RunProgram(Build build, const std::string& program, const std::vector<std::string>& args,
               const std::function<bool(const std::string&)>& last) {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  if (build == Build::Linux) {
    argv = {testing_support::BinDir(build) + "/" + program};
  } else {
    const char* wine = std::getenv("MORVANE_WINE");
    argv = {wine != nullptr ? wine : "/usr/lib/wine/wine64", testing_support::BinDir(build) + "/" + program + ".exe"};
    env = {"WINEDEBUG=-all"};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  testing_support::TempDir dir;
  testing_support::ChildProcess child;
  Ran ran;
  if (!child.Start(argv, dir.path().string(), env, (dir.path() / "stderr.txt").string())) return ran;
  while (auto line = child.ReadLine(60s)) {
    ran.out += *line + "\n";
    if (last(*line)) break;
  }
  ran.exit = child.Wait(60s);
  return ran;
}

bool CheckEnds(const std::string& line) {
  return line.starts_with("verdict: ") || line.find("(exit 2)") != std::string::npos || line.starts_with("{");
}

class GameCheckE2E : public ::testing::TestWithParam<Build> {
 protected:
  // The testbed's image of a game build, written by the testbed of this build.
  std::filesystem::path WriteImage(int gameBuild) {
    const std::filesystem::path file = dir_.path() / ("game-build-" + std::to_string(gameBuild) + ".exe");
    Ran ran = RunProgram(GetParam(), "morvane-testbed",
                         {"--game-build", std::to_string(gameBuild), "--write-image", PathFor(GetParam(), file)},
                         [](const std::string& line) { return line.starts_with("ok "); });
    EXPECT_EQ(ran.exit, 0) << ran.out;
    EXPECT_TRUE(std::filesystem::exists(file)) << ran.out;
    return file;
  }
  Ran Check(const std::filesystem::path& file, bool json = false) {
    std::vector<std::string> args{PathFor(GetParam(), file)};
    if (json) args.push_back("--json");
    return RunProgram(GetParam(), "morvane-gamecheck", args, CheckEnds);
  }
  static void ExpectSound(const Ran& ran) {
    EXPECT_EQ(ran.exit, 0) << ran.out;
    EXPECT_EQ(CountOf(ran.out, " found once, at RVA "), 4u) << ran.out;
    EXPECT_EQ(CountOf(ran.out, " (writable data)\n"), 3u) << ran.out;
    EXPECT_NE(ran.out.find("effects: 43 of 43 available in this game build\n"), std::string::npos) << ran.out;
  }

  testing_support::TempDir dir_;
};

TEST_P(GameCheckE2E, TheStandInGameAsShippedAndWithItsCodeMovedIsSound) {
  if (GetParam() == Build::Windows) {
    // The windows stand-in game is a real executable with the game's code in it.
    ExpectSound(Check(testing_support::BinDir(Build::Windows) + "/morvane-testbed.exe"));
  }
  const Ran first = Check(WriteImage(1));
  ExpectSound(first);
  const Ran moved = Check(WriteImage(2));
  ExpectSound(moved);
  // Every signature found, each at another address.
  auto rvaOf = [](const std::string& out, const std::string& name) {
    const std::size_t line = out.find("  " + name + " ");
    const std::size_t at = out.find("RVA ", line);
    return out.substr(at, out.find(' ', at + 4) - at);
  };
  for (const char* name : {"basea", "baseb", "gamestate", "CreateNpc"}) {
    EXPECT_NE(rvaOf(first.out, name), rvaOf(moved.out, name)) << name << "\n" << first.out << moved.out;
  }
  const Ran json = Check(WriteImage(1), true);
  EXPECT_EQ(json.exit, 0) << json.out;
  EXPECT_EQ(CountOf(json.out, "\"matches\":1,"), 4u) << json.out;
  EXPECT_EQ(CountOf(json.out, "\"available\":true"), 43u) << json.out;
  EXPECT_NE(json.out.find("\"sound\":true,\"exit\":0}"), std::string::npos) << json.out;
}

TEST_P(GameCheckE2E, AChangedBuildNamesWhatIsMissingWhatIsAmbiguousAndTheEffectsOut) {
  const std::filesystem::path file = WriteImage(3);
  const Ran text = Check(file);
  EXPECT_EQ(text.exit, 1) << text.out;
  EXPECT_NE(text.out.find("  gamestate  NOT FOUND\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  CreateNpc  NOT FOUND\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  basea      found 2 times, first at RVA "), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("warning: more than one match"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  baseb      found once"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("effects: 41 of 43 available in this game build\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("  credits          Credits                  missing signature gamestate\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("  spawn_random     Spawn Random Enemy       missing signature CreateNpc\n"),
            std::string::npos)
      << text.out;
  const Ran json = Check(file, true);
  EXPECT_EQ(json.exit, 1) << json.out;
  EXPECT_NE(json.out.find("{\"code\":\"credits\",\"available\":false,\"missing\":\"gamestate\"}"), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"code\":\"spawn_random\",\"available\":false,\"missing\":\"CreateNpc\"}"),
            std::string::npos)
      << json.out;
  EXPECT_EQ(CountOf(json.out, "\"available\":false"), 2u) << json.out;
  EXPECT_NE(json.out.find("{\"name\":\"basea\",\"found\":true,\"matches\":2,"), std::string::npos) << json.out;
}

TEST_P(GameCheckE2E, FilesThatAreNoGameExecutableExitTwoWithTheReason) {
  const std::filesystem::path good = WriteImage(1);
  std::ifstream in(good, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  struct Case {
    const char* name;
    std::string content;
    const char* reason;
  };
  const std::vector<Case> cases = {
      // Cut inside the headers: the section table or the headers end past it.
      {"truncated.exe", bytes.substr(0, 0x200), "past the end of the file"},
      {"half.exe", bytes.substr(0, bytes.size() / 2), "data runs past the end of the file"},
      {"notes.txt", "Morvane patch notes\nversion 1.1: fixed the bridge\nversion 1.2: moved the code around\n",
       "does not begin with \"MZ\""},
      {"empty.exe", "", "too short for an executable (0 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path file = dir_.path() / c.name;
    std::ofstream(file, std::ios::binary) << c.content;
    const Ran text = Check(file);
    EXPECT_EQ(text.exit, 2) << text.out;
    EXPECT_NE(text.out.find(c.reason), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("(exit 2)"), std::string::npos) << text.out;
    const Ran json = Check(file, true);
    EXPECT_EQ(json.exit, 2) << json.out;
    EXPECT_NE(json.out.find("\"error\":"), std::string::npos) << json.out;
  }
  const Ran missing = Check(dir_.path() / "no-such-game.exe");
  EXPECT_EQ(missing.exit, 2) << missing.out;
  EXPECT_NE(missing.out.find("cannot be opened for reading"), std::string::npos) << missing.out;
}

INSTANTIATE_TEST_SUITE_P(, GameCheckE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

// A session against a game build: the sim, the game of that build, Ready.
class GameBuildSessionE2E : public ::testing::TestWithParam<Build> {
 protected:
  void StartReady(int gameBuild) {
    game.AddFile("Stormbell.ini", "OverlayMode=debug\n");
    ASSERT_TRUE(sim.Start({"--expect-all-answered"})) << sim.Stderr();
    ASSERT_TRUE(game.Start({"--boot-ms", "0", "--game-build", std::to_string(gameBuild)})) << game.Stderr();
    ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << game.Log();
    ASSERT_TRUE(sim.WaitReady(30s)) << sim.Transcript() << game.Log();
    // Two enemies in reach, for the enemy codes.
    for (const char* line : {"enemy add 6 5 300 300", "enemy add 6 12 300 300"}) {
      ASSERT_EQ(game.Command(line).rfind("ok ", 0), 0u) << line;
    }
  }
  // Every catalogue code once, and the codes that were not applied. Anime
  // mode first, for 300 ms to its end, as it takes the speed and the stamina
  // over; the other timed ones without a duration, so that none clashes with
  // another; the enemies' deaths and the player's last, as they leave nobody
  // to apply the others to.
  std::set<std::string> StartEveryCode() {
    const std::vector<std::string> last{"killenemy", "killenemies", "kill"};
    std::vector<std::string> codes;
    for (const effects::CatalogEntry& entry : effects::EffectCatalog()) {
      const std::string code(entry.code);
      if (code != "animemode" && std::find(last.begin(), last.end(), code) == last.end()) codes.push_back(code);
    }
    codes.insert(codes.end(), last.begin(), last.end());
    std::set<std::string> refused;
    auto start = [&](const std::string& code, const std::string& options, const std::string& applied) {
      const auto id = sim.Request("start " + code + options);
      EXPECT_TRUE(id) << sim.Transcript();
      if (!id) return std::string();
      const std::string prefix = "{\"id\":" + std::to_string(*id) + ",";
      const std::string answer = sim.WaitForMessage(prefix, 15s).value_or("(none)");
      if (answer != prefix + applied) refused.insert(code);
      if (answer.find("\"status\":3,") == std::string::npos && answer != prefix + applied) {
        ADD_FAILURE() << code << ": " << answer;
      }
      return prefix;
    };
    const std::string anime = start("animemode", " --duration 300", " \"status\":0, \"timeRemaining\":300}");
    EXPECT_TRUE(sim.WaitForMessage(anime + " \"status\":8}", 10s)) << sim.Transcript();
    for (const std::string& code : codes) start(code, "", " \"status\":0}");
    return refused;
  }
  void Quit() {
    EXPECT_EQ(game.Quit(), 0);
    EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();
  }

  StormbellSimRun sim{Build::Linux};
  TestbedRun game{GetParam()};
};

TEST_P(GameBuildSessionE2E, ABuildWithItsCodeMovedPlaysLikeTheOriginal) {
  ASSERT_NO_FATAL_FAILURE(StartReady(2));
  EXPECT_EQ(StartEveryCode(), std::set<std::string>{});
  EXPECT_EQ(game.Command("spawns"), "ok 1");
  const std::string log = game.Log();
  EXPECT_EQ(CountOf(log, "[INFO] game build: every effect can work in this game build\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "signatures found: basea baseb gamestate CreateNpc\n"), 1u) << log;
  Quit();
}

TEST_P(GameBuildSessionE2E, AChangedBuildRefusesExactlyTheEffectsTheCheckCallsOutAndAppliesTheRest) {
  ASSERT_NO_FATAL_FAILURE(StartReady(3));
  if (GetParam() == Build::Linux) {
    // The debug overlay's second line (the linux game shows what it paints).
    const std::string lines = game.Command("overlay lines");
    // Its status text first (whatever the state), then the note, in the failure colour.
    EXPECT_EQ(lines.rfind("ok 8CEB8C [SB] ", 0), 0u) << lines;
    EXPECT_NE(lines.find(" | E16E5F 2 effects unavailable in this game build"), std::string::npos) << lines;
  }
  const std::set<std::string> out{"credits", "spawn_random"};
  EXPECT_EQ(StartEveryCode(), out);
  EXPECT_EQ(game.Command("spawns"), "ok 0");
  const std::string log = game.Log();
  EXPECT_EQ(CountOf(log, "[INFO] game build: 2 effects unavailable in this game build: credits (no gamestate "
                         "signature), spawn_random (no CreateNpc signature)\n"),
            1u)
      << log;
  EXPECT_EQ(CountOf(log, "signatures found: basea baseb\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "): the gamestate signature is not found in this game build\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "): the CreateNpc signature is not found in this game build\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "the game could not apply it now"), 0u) << log;
  // The same as the check of this build's image says.
  testing_support::TempDir dir;
  const std::filesystem::path file = dir.path() / "game.exe";
  const Ran wrote = RunProgram(GetParam(), "morvane-testbed",
                               {"--game-build", "3", "--write-image", PathFor(GetParam(), file)},
                               [](const std::string& line) { return line.starts_with("ok "); });
  ASSERT_EQ(wrote.exit, 0) << wrote.out;
  const Ran check = RunProgram(GetParam(), "morvane-gamecheck", {PathFor(GetParam(), file)}, CheckEnds);
  for (const std::string& code : out) {
    EXPECT_NE(check.out.find("  " + code + " "), std::string::npos) << code << "\n" << check.out;
  }
  EXPECT_NE(check.out.find("effects: 41 of 43"), std::string::npos) << check.out;
  Quit();
}

INSTANTIATE_TEST_SUITE_P(, GameBuildSessionE2E, ::testing::ValuesIn(testing_support::AvailableBuilds()),
                         [](const auto& p) { return std::string(testing_support::BuildName(p.param)); });

}  // namespace
