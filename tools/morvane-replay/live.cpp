#include "live.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

#include "core/session_taps.hpp"
#include "morvane-demo/players.hpp"
#include "session_file.hpp"
#include "support/temp_dir.hpp"

namespace replay {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One step of the session: a message from the app, or what the game does.
struct Step {
  std::int64_t t = 0;
  std::string sim;   // a line for the sim's console
  std::string game;  // a line for the game's console
};

// The recorded game events as console lines: a loading screen ("load MS",
// for as long as the player was gone), a death and its revive, F9. The
// classification reads "present" only while the player is not alive, so a
// fall of "alive" is a death when the player is there in that cycle (noted
// then, or still as last noted) and a loading screen otherwise.
std::vector<Step> StepsOf(const SessionFile& file, double speed) {
  std::vector<Step> steps;
  const std::vector<SessionEvent>& events = file.events;
  auto is = [](const SessionEvent& e, std::string_view k) { return e.kind == "g" && e.Text("k") == k; };
  bool aliveKnown = false;
  bool alive = false;
  bool present = false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const SessionEvent& e = events[i];
    if (e.kind == "in") {
      const std::string bytes = e.Text("b");
      if (bytes.find('\n') != std::string::npos || bytes.find('\r') != std::string::npos) continue;
      steps.push_back({e.t, "raw " + bytes, ""});
    } else if (e.kind == "key") {
      steps.push_back({e.t, "", "key F9"});
    } else if (is(e, core::kInputPresent)) {
      present = e.Number("v") != 0;
    } else if (is(e, core::kInputAlive)) {
      const bool now = e.Number("v") != 0;
      if (!aliveKnown) {
        aliveKnown = true;  // the game as the bridge found it at its start
        alive = now;
        continue;
      }
      if (now == alive) continue;
      alive = now;
      if (now) continue;  // a revive follows its death below; a load ends by itself
      bool there = present;
      for (std::size_t j = i + 1; j < events.size() && events[j].c == e.c; ++j) {
        if (is(events[j], core::kInputPresent)) there = events[j].Number("v") != 0;
      }
      std::int64_t back = e.t + 1000;
      for (std::size_t j = i + 1; j < events.size(); ++j) {
        if (is(events[j], core::kInputAlive) && events[j].Number("v") != 0) {
          back = events[j].t;
          break;
        }
      }
      if (there) {
        steps.push_back({e.t, "", "die"});
        steps.push_back({back, "", "revive"});
      } else {
        const auto ms = static_cast<std::int64_t>(static_cast<double>(back - e.t) / speed);
        steps.push_back({e.t, "", "load " + std::to_string(std::max<std::int64_t>(100, ms))});
      }
    }
  }
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.t < b.t; });
  return steps;
}

// Each request's answers (status, in order) by id; game updates and pings left out.
std::map<std::int64_t, std::vector<std::int64_t>> AnswersOf(const std::vector<std::string>& messages) {
  std::map<std::int64_t, std::vector<std::int64_t>> answers;
  for (const std::string& message : messages) {
    const auto object = ParseObject(message);
    if (!object || object->Find("type") != nullptr) continue;
    const JsonValue* id = object->Find("id");
    const JsonValue* status = object->Find("status");
    if (id == nullptr || status == nullptr) continue;
    answers[id->number].push_back(status->number);
  }
  return answers;
}

std::string Statuses(const std::vector<std::int64_t>& statuses) {
  std::string text;
  for (std::int64_t s : statuses) text += (text.empty() ? "" : " ") + std::to_string(s);
  return text.empty() ? "(none)" : text;
}

}  // namespace

int PlayLive(const LiveOptions& options) {
  std::ifstream in(options.file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  ReadError error;
  const std::optional<SessionFile> file = in ? ReadSession(content.str(), error) : std::nullopt;
  if (!file) {
    std::printf("%s: cannot be replayed: line %d: %s\n", options.file.c_str(), error.line, error.what.c_str());
    return 2;
  }
  const std::vector<Step> steps = StepsOf(*file, options.speed);

  testing_support::TempDir dir;
  const std::string gameDir = (dir.path() / "game").string();
  std::filesystem::create_directories(gameDir);
  demo::SimPlayer sim;
  std::vector<std::string> received;
  sim.onEvent = [&](const demo::SimEvent& e) {
    if (e.kind == "recv") {
      received.push_back(e.text.substr(5));
      std::printf("%s         %s\n", demo::Stamp().c_str(), e.text.c_str());
    }
  };
  if (!sim.Start(options.bin, dir.str(), 33944)) {
    std::printf("stormbell-sim did not start from %s\n", options.bin.c_str());
    return 2;
  }
  demo::GamePlayer game;
  if (!game.Start(options.windows ? options.windowsBin : options.bin, gameDir, options.windows, options.wine)) {
    std::printf("morvane-testbed did not start\n");
    return 2;
  }
  std::printf("%s playing %s (%zu steps, %.1f s of session, speed %.1f)\n", demo::Stamp().c_str(),
              options.file.c_str(), steps.size(),
              static_cast<double>(file->events.empty() ? 0 : file->events.back().t) / 1000.0, options.speed);
  // The session's clock starts so that the bridge's first link comes where it came.
  if (!sim.WaitFor([](const demo::SimEvent& e) { return e.kind == "connected"; }, milliseconds(60000))) {
    std::printf("the bridge did not connect to stormbell-sim\n");
    return 2;
  }
  std::int64_t firstLink = 0;
  for (const SessionEvent& e : file->events) {
    if (e.kind == "up") {
      firstLink = e.t;
      break;
    }
  }
  const auto started = Clock::now() - milliseconds(static_cast<std::int64_t>(static_cast<double>(firstLink) / options.speed));
  for (const Step& step : steps) {
    const auto at = started + milliseconds(static_cast<std::int64_t>(static_cast<double>(step.t) / options.speed));
    while (Clock::now() < at) {
      (void)sim.WaitFor([](const demo::SimEvent&) { return false; }, milliseconds(20));
    }
    if (!step.sim.empty()) {
      std::printf("%s sent %s\n", demo::Stamp().c_str(), step.sim.substr(4).c_str());
      sim.Send(step.sim);
    } else {
      std::printf("%s game: %s -> %s\n", demo::Stamp().c_str(), step.game.c_str(), game.Command(step.game).c_str());
    }
  }
  // The game goes when the recorded session went (its unload ends what still runs).
  const std::int64_t lastT = file->events.empty() ? 0 : file->events.back().t;
  const auto end = started + milliseconds(static_cast<std::int64_t>(static_cast<double>(lastT) / options.speed));
  while (Clock::now() < end) (void)sim.WaitFor([](const demo::SimEvent&) { return false; }, milliseconds(20));
  (void)game.Quit(milliseconds(20000));
  (void)sim.WaitFor([](const demo::SimEvent&) { return false; }, milliseconds(500));
  (void)sim.Quit(milliseconds(10000));

  std::vector<std::string> recorded;
  for (const SessionEvent& e : file->events) {
    if (e.kind == "out") recorded.push_back(e.Text("b"));
  }
  const auto want = AnswersOf(recorded);
  const auto got = AnswersOf(received);
  for (const auto& [id, statuses] : want) {
    auto it = got.find(id);
    const std::vector<std::int64_t> none;
    const std::vector<std::int64_t>& live = it != got.end() ? it->second : none;
    if (live != statuses) {
      std::printf("%s: DIFFERENT: request %lld answered %s live, %s recorded\n", options.file.c_str(),
                  static_cast<long long>(id), Statuses(live).c_str(), Statuses(statuses).c_str());
      return 1;
    }
  }
  for (const auto& [id, statuses] : got) {
    if (want.count(id) == 0) {
      std::printf("%s: DIFFERENT: request %lld answered %s live, never in the recording\n", options.file.c_str(),
                  static_cast<long long>(id), Statuses(statuses).c_str());
      return 1;
    }
  }
  std::printf("%s: the same: every request's answers as recorded (%zu requests)\n", options.file.c_str(), want.size());
  return 0;
}

}  // namespace replay
