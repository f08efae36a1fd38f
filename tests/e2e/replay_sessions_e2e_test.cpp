// Random live sessions over real TCP, each recorded by the bridge of the linux
// testbed and replayed by morvane-replay: bursts of requests (arrivals while
// the worker takes a cycle's requests), stops of what runs, state requests and
// pings, messages the bridge skips or turns away holding bytes that are not
// UTF-8, loading screens, deaths, an unload and a load of the bridge, a crash.
// Every recording must replay the same (no false alarm), and a recording with
// a changed status, a time remaining moved by one cycle, an answer dropped or
// an answer twice must be a difference. The sessions run side by side, each
// with its own app on a port of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/replay_run.hpp"
#include "support/stormbell_sim_run.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::StormbellSimRun;
using testing_support::RunReplay;
using testing_support::SessionFiles;
using testing_support::TestbedRun;

constexpr int kSessions = 10;

struct Recorded {
  std::vector<std::filesystem::path> files;
  std::filesystem::path folder;
};

// One random session; its recordings are copied to keep (the game's folder goes with it).
void PlaySession(unsigned seed, const std::filesystem::path& keep, std::vector<std::string>& failures,
                 std::mutex& lock) {
  auto fail = [&](const std::string& what) {
    std::lock_guard guard(lock);
    failures.push_back("session " + std::to_string(seed) + ": " + what);
  };
  std::mt19937 random(seed);
  StormbellSimRun sim;
  if (!sim.Start({"--port", "0"})) return fail("the app did not start: " + sim.Stderr());
  TestbedRun game(Build::Linux);
  game.UsePort(sim.Port());
  if (!game.Start({"--boot-ms", "0"})) return fail("the game did not start: " + game.Stderr());
  if (!sim.WaitConnected(40s) || !sim.WaitReady(30s)) return fail("no link: " + sim.Transcript() + game.Log());

  const char* const timed[] = {"invulnerable", "infstamina", "playerspeedinc", "bighead", "ohko"};
  const char* const instant[] = {"hp1", "soulsadd", "heal20", "damage20", "nosucheffect"};
  const char* const viewers[] = {"Ann", "Zo\xC3\xAB", "Bo"};
  std::vector<std::pair<std::uint32_t, std::string>> running;
  const bool reload = seed % 3 == 1;
  const bool crash = seed % 4 == 2;
  const int steps = 14;
  std::size_t loads = 0;  // the bridge loaded again: a recording more
  for (int step = 0; step < steps; ++step) {
    const unsigned pick = random() % 12;
    const std::string viewer = viewers[random() % 3];
    if (pick < 4) {
      // A burst: several requests at once.
      for (unsigned n = 2 + random() % 3; n > 0; --n) {
        if (random() % 2 == 0) {
          const std::string code = timed[random() % 5];
          const auto id = sim.Request("start " + code + " --viewer " + viewer + " --duration " +
                                      std::to_string(1000 + random() % 4000));
          if (id) running.emplace_back(*id, code);
        } else {
          (void)sim.Request(std::string("start ") + instant[random() % 5] + " --viewer " + viewer +
                            " --quantity " + std::to_string(1 + random() % 3));
        }
      }
    } else if (pick < 6 && !running.empty()) {
      // A stop of something that runs (or ran), right behind another request.
      const auto& [id, code] = running[random() % running.size()];
      (void)sim.Request(std::string("start ") + instant[random() % 5] + " --viewer " + viewer);
      (void)sim.Request("stop " + std::to_string(id) + " --code " + code);
    } else if (pick < 7) {
      (void)sim.Request(random() % 2 == 0 ? "state" : "ping");
    } else if (pick < 8) {
      // Skipped (an unknown type) or turned away (a viewer that is not UTF-8), with a bad byte.
      (void)sim.Send("raw {\"id\":" + std::to_string(900 + step) + ",\"type\":9,\"viewer\":\"Zo\xEB\"}");
      (void)sim.Request("start hp1 --viewer Zo\xEB");
    } else if (pick < 9) {
      (void)game.Command("load " + std::to_string(300 + random() % 700));
    } else if (pick < 10) {
      (void)game.Command("die");
      std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 300));
      (void)game.Command("revive");
    } else if (pick < 11 && reload && step > steps / 2) {
      (void)game.Command("bridge unload");
      (void)game.Command("bridge load");
      ++loads;
      if (!sim.WaitConnected(30s, 2)) return fail("no link after the load: " + game.Log());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 250));
  }
  std::this_thread::sleep_for(300ms);
  if (crash) {
    (void)game.Command("crash");
    (void)game.WaitExit(20s);
  } else if (game.Quit() != 0) {
    fail("the game did not quit");
  }
  (void)sim.Quit();
  const auto files = SessionFiles(game.dir().path());
  if (files.size() != 1 + loads) return fail("recordings: " + std::to_string(files.size()) + " for " + std::to_string(loads) + " loads");
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::filesystem::copy_file(files[i], keep / ("s" + std::to_string(seed) + "-" + std::to_string(i) + ".session"));
  }
}

std::string Read(const std::filesystem::path& path) { return testing_support::ReadFile(path); }

void Write(const std::filesystem::path& path, const std::string& text) { testing_support::WriteFile(path, text); }

TEST(LinuxReplaySessions, RandomLiveSessionsReplayTheSameAndEveryChangedAnswerIsADifference) {
  testing_support::TempDir keep;
  std::filesystem::create_directories(keep.path());
  std::vector<std::string> failures;
  std::mutex lock;
  std::vector<std::thread> sessions;
  const unsigned base = std::random_device{}();
  for (int i = 0; i < kSessions; ++i) {
    sessions.emplace_back([&, i] { PlaySession(base + static_cast<unsigned>(i), keep.path(), failures, lock); });
  }
  for (auto& session : sessions) session.join();
  EXPECT_TRUE(failures.empty()) << "seeds from " << base << ":\n" << [&] {
    std::string all;
    for (const auto& f : failures) all += f + "\n";
    return all;
  }();

  std::vector<std::filesystem::path> recorded;
  for (const auto& entry : std::filesystem::directory_iterator(keep.path())) recorded.push_back(entry.path());
  EXPECT_GE(recorded.size(), static_cast<std::size_t>(kSessions)) << "seeds from " << base;
  std::string all;
  for (const auto& file : recorded) {
    const auto [code, output] = RunReplay(file);
    EXPECT_EQ(code, 0) << file.filename() << " (seeds from " << base << "): " << output;
    all += Read(file);
  }
  EXPECT_GT(testing_support::CountOf(all, "\"e\":\"arrive\""), 50u);
  EXPECT_GT(testing_support::CountOf(all, "\\\"type\\\":9,\\\"viewer\\\":\\\"Zo\\u00eb"), 0u)
      << "a skipped message with a bad byte";

  // The changes, each to the recording that has what it changes.
  struct Change {
    const char* what;
    std::function<bool(std::string&)> apply;  // false: nothing to change in this file
  };
  auto replaceFirst = [](std::string& text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return false;
    text.replace(at, from.size(), to);
    return true;
  };
  // The line of the first answer (not a game update, not an expiry's) that holds what.
  auto answerLine = [](const std::string& text, const std::string& what) -> std::pair<std::size_t, std::size_t> {
    for (std::size_t at = text.find("\"e\":\"out\""); at != std::string::npos; at = text.find("\"e\":\"out\"", at + 1)) {
      const std::size_t begin = text.rfind('\n', at) + 1;
      const std::size_t end = text.find('\n', at) + 1;
      const std::string line = text.substr(begin, end - begin);
      if (line.find(what) != std::string::npos && line.find("type") == std::string::npos &&
          line.find("\"x\":") == std::string::npos) {
        return {begin, end};
      }
    }
    return {std::string::npos, 0};
  };
  const Change changes[] = {
      {"a changed status",
       [&](std::string& t) { return replaceFirst(t, "\\\"status\\\":0}", "\\\"status\\\":3}"); }},
      {"a time remaining moved by one cycle",
       [&](std::string& t) {
         const std::size_t at = t.find("timeRemaining\\\":");
         if (at == std::string::npos) return false;
         const std::size_t begin = at + 16;
         const std::size_t end = t.find_first_not_of("0123456789", begin);
         t.replace(begin, end - begin, std::to_string(std::stoll(t.substr(begin, end - begin)) + 100));
         return true;
       }},
      {"an answer dropped",
       [&](std::string& t) {
         const auto [begin, end] = answerLine(t, "\\\"status\\\":0");
         if (begin == std::string::npos) return false;
         t.erase(begin, end - begin);
         return true;
       }},
      {"an answer twice",
       [&](std::string& t) {
         const auto [begin, end] = answerLine(t, "\\\"status\\\":");
         if (begin == std::string::npos) return false;
         t.insert(end, t.substr(begin, end - begin));
         return true;
       }},
  };
  for (const Change& change : changes) {
    bool tried = false;
    for (const auto& file : recorded) {
      std::string text = Read(file);
      if (!change.apply(text)) continue;
      const std::filesystem::path changed = keep.path() / "changed.session";
      Write(changed, text);
      const auto [code, output] = RunReplay(changed);
      EXPECT_EQ(code, 1) << change.what << " in " << file.filename() << ": " << output;
      EXPECT_NE(output.find("DIFFERENT at line "), std::string::npos) << output;
      tried = true;
      break;
    }
    EXPECT_TRUE(tried) << change.what << ": no recording had it";
  }
}

}  // namespace
