// morvane-feed-preview: the stream's page served without the game, with a
// made-up picture of N running effects whose viewers have long, emoji and
// right-to-left names, for pictures of the page (scripts/feed-screenshot) and
// for trying a StormbellFeed.css.
//   morvane-feed-preview PORT EFFECTS SECONDS [CSS-FILE]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "feed/feed_board.hpp"
#include "feed/feed_server.hpp"
#include "platform/clock.hpp"
#include "platform/threads.hpp"

namespace {

feed::FeedView Picture(int effects) {
  static const char* const kLabels[] = {"Invincibility", "Big Head",   "Speed Up", "Puffy Body",
                                        "Pacifist",      "Soul Magnet", "Curse",    "Increase Difficulty"};
  static const char* const kViewers[] = {
      "Eve",
      "Maximilian_Throckmorton25",                                   // 25 characters
      "\xF0\x9F\x8E\x89PartyParrot\xF0\x9F\xA6\x9C",                 // emoji
      "\xE2\x80\xAE" "Evil name that starts reversed",               // U+202E first
      "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D",  // Hebrew
      "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xD8\xA7\xD9\x84\xD8\xA3\xD8\xAD\xD9\x85\xD8\xAF",  // Arabic
      "Ann Lee",
      "a_viewer_with_a_name_far_longer_than_any_platform_allows"};
  feed::FeedView view;
  view.linked = true;
  view.gameState = "Ready";
  for (int i = 0; i < effects; ++i) {
    const auto id = static_cast<std::uint32_t>(i + 1);
    view.running.push_back({id, "effect" + std::to_string(i), kLabels[i % 8], kViewers[i % 8],
                            static_cast<std::int32_t>(15000 + 7000 * (i % 9)), i == 2});
  }
  return view;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: morvane-feed-preview PORT EFFECTS SECONDS [CSS-FILE]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int effects = std::atoi(argv[2]);
  const int seconds = std::atoi(argv[3]);
  const std::string cssFile = argc > 4 ? argv[4] : "";
  feed::FeedBoard board;
  const std::uint64_t start = platform::TickCount64();
  // Started with a quarter of their time gone, so that the bars show it.
  feed::FeedView first = Picture(effects);
  for (feed::FeedEffect& effect : first.running) effect.remainingMs = effect.remainingMs * 4 / 3;
  board.Publish(first, start);
  board.Publish(Picture(effects), start);
  board.PushRecent("start", "Soul Gift - Cleo", start);
  board.PushRecent("fail", "Freeze Player - Dan", start);
  board.PushRecent("end", "Big Head - \xF0\x9F\x8E\x89PartyParrot\xF0\x9F\xA6\x9C", start);
  feed::FeedServer server(board, [] { return platform::TickCount64(); }, [cssFile]() -> std::optional<std::string> {
    if (cssFile.empty()) return std::nullopt;
    std::ifstream in(cssFile, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  if (!server.Start(port)) return 1;
  for (int waited = 0; waited < seconds * 10 && server.Running(); ++waited) platform::SleepMs(100);
  const bool served = server.Port() != 0;
  server.Stop();
  for (int i = 0; i < 50 && server.Running(); ++i) platform::SleepMs(20);
  return served ? 0 : 1;
}
