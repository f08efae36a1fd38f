/*
 * Generates a session recording by running the bridge's real cycle stages against a made-up game,
 * on a clock that moves only when the code advances it. Each cycle moves the time on, may change
 * the game's state or relink the connector, feeds in random requests as the app would send them,
 * then runs the stages and flushes the recorder. The game, the requests and the loop share one
 * random generator seeded from the session, so adding, removing or reordering a draw changes
 * everything generated after it.
 */
#include "busy_session.hpp"

#include <algorithm>
#include <random>
#include <string>

#include "core/cycle_clock.hpp"
#include "core/cycle_stages.hpp"
#include "core/effect_bindings.hpp"
#include "core/game_state.hpp"
#include "core/session_taps.hpp"
#include "effects/effect_engine.hpp"
#include "feed/feed_board.hpp"
#include "link/connector.hpp"
#include "overlay/overlay_model.hpp"
#include "support/session_recorder.hpp"

namespace replay {
namespace {

constexpr std::int64_t kCycleMs = 100;

// A game whose player dies now and then, loads now and then, and whose
// effects mostly land.
struct MadeUpGame final : effects::EffectGame {
  // Set after construction, since the classifier is built on a probe that reads this game. Both
  // pointers must be in place before the first cycle runs.
  core::GameStateClassifier* classifier = nullptr;
  std::mt19937* random = nullptr;
  bool alive = true;
  bool present = true;

  bool LinkReady() override { return true; }
  bool AliveStreakReached() override { return classifier->AliveStreakReached(); }
  bool PlayerAlive() override { return alive; }
  // One start in 20 is answered with kNotAppliedNow, and one stop in 10 below fails, so the
  // engine's paths for refused calls are used too.
  std::int32_t ApplyEffect(std::string_view, std::int32_t, bool) override {
    return (*random)() % 20 == 0 ? effects::kNotAppliedNow : effects::kApplied;
  }
  void TickEffect(std::string_view) override {}
  bool StopEffect(std::string_view) override { return (*random)() % 10 != 0; }
  const char* MissingSignature(std::string_view) override { return nullptr; }
};

const char* const kViewers[] = {"Ann", "Bo", "Cleo", "Dan", "Eve", "Zoë"};
// Request picks from these two lists with the literal sizes 8 and 5, so a change in length needs a
// change there.
const char* const kTimed[] = {"invulnerable", "ohko", "nostamina", "playerspeedinc", "playerspeeddec", "freeze",
                              "nomp", "clumsy"};
const char* const kInstant[] = {"hp1", "heal20", "soulsadd", "damage20", "nosucheffect"};

// The newest timed start, kept so that later stops can name it. An id of 0 means that none has
// been sent yet.
struct LastTimed {
  std::uint32_t id = 0;
  std::string code = "invulnerable";
};

// Builds one message and updates lastTimed when that message is a timed start. The viewers list
// must not be empty, because its size is used as a divisor. Names are put between the quotes as
// they are, so one holding a quote or a backslash has to come already escaped.
std::string Request(std::uint32_t id, std::mt19937& random, LastTimed& lastTimed,
                    const std::vector<std::string>& viewers) {
  const std::string& viewer = viewers[random() % viewers.size()];
  // Now and then the app says more than the bridge reads: a list of viewers,
  // a message, a key of its own.
  if (random() % 5 == 0) {
    const std::string& other = viewers[random() % viewers.size()];
    // The nested "id" of the viewer stands before the message's own "id", so the two must be told
    // apart by depth and not by order.
    return "{\"viewers\":[{\"id\":\"user-" + std::to_string(random() % 50) + "\",\"name\":\"" + viewer +
           "\"}],\"id\":" + std::to_string(id) + ",\"type\":1,\"code\":\"" + kInstant[random() % 5] +
           "\",\"message\":\"thanks " + other + "\",\"user\":\"" + other + "_real\",\"quantity\":2}";
  }
  const std::string head = "{\"id\":" + std::to_string(id);
  // Of the messages that get here, four in ten are timed starts; 5 and 6 send only an id and a
  // type, and 8 and 9 are instant effects.
  switch (random() % 10) {
    case 0: case 1: case 2: case 3: {
      lastTimed = {id, kTimed[random() % 8]};
      // Gives 20000 to 119999.
      const int duration = 20000 + static_cast<int>(random() % 100000);
      return head + ",\"type\":1,\"code\":\"" + lastTimed.code + "\",\"viewer\":\"" + viewer +
             "\",\"duration\":" + std::to_string(duration) + "}";
    }
    case 4:
      // A stop of the latest timed start (or, once in a while, of one never sent).
      return "{\"id\":" + std::to_string(random() % 8 == 0 ? 900000 + id : lastTimed.id) +
             ",\"type\":2,\"code\":\"" + lastTimed.code + "\"}";
    case 5:
      return head + ",\"type\":253}";
    case 6:
      return head + ",\"type\":240}";
    case 7:
      // Three times in four this case falls through and sends an instant effect instead.
      if (random() % 4 == 0) return head + ",\"type\":1,\"code\":\"stopall\",\"viewer\":\"" + viewer + "\"}";
      [[fallthrough]];
    default:
      return head + ",\"type\":1,\"code\":\"" + kInstant[random() % 5] + "\",\"viewer\":\"" + viewer +
             "\",\"quantity\":2}";
  }
}

}  // namespace

bool RecordBusySession(const platform::PathString& path, const BusySession& session) {
  // The recorder and the connector hold references to this variable, so it is declared before them
  // and outlives both. The recorder is likewise declared before the connector that is given its
  // address.
  std::int64_t nowMs = 0;
  std::mt19937 random(session.seed);
  support::SessionRecorder recorder([&nowMs] { return nowMs; });
  // Set once per cycle, so the probe and the engine see one fixed time during a cycle even though
  // nowMs moves on with each message.
  core::CycleClock clock;
  MadeUpGame game;
  game.random = &random;
  core::GameProbe live{[] { return true; }, [&game] { return game.alive; }, [&game] { return game.present; },
                       [&clock] { return clock.Now(); }};
  core::GameStateClassifier classifier(core::RecordedProbe(std::move(live), recorder));
  game.classifier = &classifier;
  core::RecordingGame recorded(game, classifier.Probe(), recorder);
  overlay::OverlayModel overlay;
  feed::FeedBoard feed;
  core::OverlaySetters engineOverlay(overlay, feed, true);
  effects::EffectEngine engine(recorded, engineOverlay, [](std::string_view) {}, [&clock] { return clock.Now(); });
  core::GameStatePublisher publisher;
  // Milliseconds become nanoseconds on top of a fixed base: nowMs = 5 gives 1'000'005'000'000.
  service::Connector connector([&nowMs] { return 1'000'000'000'000 + nowMs * 1'000'000; },
                               [](std::string_view) {});
  core::ConnectorAnswers answers(&connector);
  connector.SetRecorder(&recorder);
  platform::DeletePath(path);  // a recording is only ever a new file: this one replaces what was there
  if (!recorder.Open(path, "\"bridge\":\"generated\",\"settings\":{},\"game\":{\"size\":0,\"stamp\":0}", 0)) {
    return false;
  }
  connector.SetOutboxLinked(true);
  core::LinkTaps linkTaps(recorder);

  std::vector<std::string> viewers = session.viewers;
  if (viewers.empty()) viewers.assign(std::begin(kViewers), std::end(kViewers));
  // Spreads the requests over the run: 36000 cycles and 1000 requests give one turn every 36
  // cycles. The inner max avoids a division by zero, the outer one a spacing of 0 in the modulo
  // below. session.requests is an upper limit: 100 cycles cannot take 500 requests, as a cycle
  // sends at most three.
  const std::uint64_t spacing = std::max<std::uint64_t>(1, session.cycles / std::max<std::uint32_t>(1, session.requests));
  std::uint32_t nextId = 1;
  LastTimed lastTimed;
  bool stateNoted = false;
  core::GameState notedState = core::GameState::Unknown;
  std::uint64_t deadUntil = 0;
  std::uint64_t loadingUntil = 0;
  for (std::uint64_t cycle = 1; cycle <= session.cycles; ++cycle) {
    nowMs += kCycleMs + static_cast<std::int64_t>(random() % 3);
    clock.Set(nowMs);
    recorder.BeginCycle(nowMs);
    // Now and then a death (3 s) or a loading screen (2 s); a reconnect.
    if (deadUntil == 0 && loadingUntil == 0 && random() % 1200 == 0) {
      if (random() % 2 == 0) {
        game.alive = false;
        deadUntil = cycle + 30;
      } else {
        // A loading screen also clears alive, so the two cases differ in present and in length.
        // The test above lets only one of them run at a time.
        game.alive = false;
        game.present = false;
        loadingUntil = cycle + 20;
      }
    }
    // Cycles count from 1, so the resting value 0 never matches here.
    if (cycle == deadUntil || cycle == loadingUntil) {
      game.alive = true;
      game.present = true;
      deadUntil = loadingUntil = 0;
    }
    if (random() % 6000 == 0) {
      connector.SetOutboxLinked(false);
      connector.SetOutboxLinked(true);
    }
    if (cycle % spacing == 0 && nextId <= session.requests) {
      // Now and then a burst: more than one request waits for the cycle.
      for (std::uint32_t burst = random() % 8 == 0 ? 3 : 1; burst > 0 && nextId <= session.requests; --burst) {
        // Each message gets its own millisecond, so those of a burst differ in arrival time.
        nowMs += 1;
        connector.HandleMessage(Request(nextId++, random, lastTimed, viewers));
      }
    }
    core::ConnectorStateService link(&connector);
    core::RecordingStateService recordedLink(link, linkTaps);
    core::CycleStages stages{classifier, publisher, engine, overlay, &connector, answers, recordedLink};
    stages.classified = [&](core::GameState state) {
      // Only changes of state are noted. stateNoted makes sure that the first state is written
      // even if it is Unknown, the value notedState starts with.
      if (stateNoted && state == notedState) return;
      stateNoted = true;
      notedState = state;
      recorder.Note(support::SessionLine("state").Num("v", static_cast<std::int32_t>(state)));
    };
    // A stop that comes in while the worker takes the cycle's requests: the
    // queue has it after the first take (its id is smaller than theirs).
    stages.taken = [&](std::uint32_t) {
      // lastTimed is not cleared after the stop, so the same start may be stopped again in later
      // cycles.
      if (lastTimed.id == 0 || random() % 3 != 0) return;
      nowMs += 1;
      connector.HandleMessage("{\"id\":" + std::to_string(lastTimed.id) + ",\"type\":2,\"code\":\"" +
                              lastTimed.code + "\"}");
    };
    (void)core::RunCycleStages(stages);
    // Flushed after each cycle, so the recorder is not left with a whole session to write at the
    // end, where Close is called only if the session asks for it.
    recorder.Flush();
  }
  if (session.close) recorder.Close();
  return true;
}

}  // namespace replay
