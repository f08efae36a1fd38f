// morvane-sim: the bridge's simulation (see bridge_story.hpp). Runs stories
// from consecutive seeds for a while, or one story:
//   morvane-sim [--seconds S] [--stories N] [--first SEED]
//   morvane-sim --seed N [--trace 1]   replays the story of one seed, exactly
//                                      (with the journal at every start)
// Prints the stories' rate; exits 1 at the first story that breaks the
// promise, with its seed and events.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "bridge_story.hpp"
#include "unit/stand_in_game.hpp"

namespace {

struct Options {
  std::optional<std::uint32_t> seed;
  double seconds = 10;
  std::optional<std::uint64_t> stories;
  std::uint32_t first = 20261213;
  bool trace = false;
};

bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) return false;
    ++i;
    char* end = nullptr;
    if (std::strcmp(arg, "--seed") == 0) {
      options.seed = static_cast<std::uint32_t>(std::strtoul(value, &end, 10));
    } else if (std::strcmp(arg, "--seconds") == 0) {
      options.seconds = std::strtod(value, &end);
    } else if (std::strcmp(arg, "--stories") == 0) {
      options.stories = std::strtoull(value, &end, 10);
    } else if (std::strcmp(arg, "--trace") == 0) {
      options.trace = std::strtoul(value, &end, 10) != 0;
    } else if (std::strcmp(arg, "--first") == 0) {
      options.first = static_cast<std::uint32_t>(std::strtoul(value, &end, 10));
    } else {
      return false;
    }
    if (end == value || *end != '\0') return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::fprintf(stderr, "usage: morvane-sim [--seconds S] [--stories N] [--first SEED] | --seed N\n");
    return 2;
  }
  testing_support::StandInGame world;
  sim::StoryTotals totals;
  std::uint64_t stories = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  for (std::uint32_t seed = options.seed.value_or(options.first);; ++seed) {
    sim::Story story(world, seed, options.trace);
    const std::string failure = story.Run();
    ++stories;
    totals.starts += story.totals().starts;
    totals.events += story.totals().events;
    totals.told += story.totals().told;
    if (!failure.empty()) {
      std::fprintf(stderr, "%s(found after %llu stories, %.1f s; replay: morvane-sim --seed %u)\n", failure.c_str(),
                   static_cast<unsigned long long>(stories), elapsed(), seed);
      return 1;
    }
    if (options.seed) break;
    if (options.stories ? stories >= *options.stories : elapsed() >= options.seconds) break;
  }
  const double seconds = elapsed();
  std::printf("morvane-sim: %llu stories in %.1f s (%.0f stories/s), %d bridge starts, %d events; %d values left to "
              "the player with word of what to set\n",
              static_cast<unsigned long long>(stories), seconds, static_cast<double>(stories) / seconds, totals.starts,
              totals.events, totals.told);
  return 0;
}
