/*
 * Runs a recorded session through the bridge's own classifier, effect engine and connector, and
 * stops at the first point where they decide otherwise than the recording. Session sorts the
 * recorded events into queues, then Run walks the lines in file order: a cycle line runs one
 * worker cycle, other lines play what reached the bridge from outside. Game and LinkView answer
 * the stages from those queues, and what the connector sends comes back through Sent, which pairs
 * it with a recorded message. They share one cycle number and two clocks, which must be set before
 * a cycle runs.
 */
#include "replay_run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/cycle_stages.hpp"
#include "core/effect_bindings.hpp"
#include "core/game_state.hpp"
#include "core/session_taps.hpp"
#include "effects/effect_engine.hpp"
#include "feed/feed_board.hpp"
#include "link/connector.hpp"
#include "link/inbound.hpp"
#include "link/request_parser.hpp"
#include "overlay/overlay_model.hpp"

namespace replay {
namespace {

using SteadyTime = std::chrono::steady_clock::time_point;
using core::GameState;

// A recorded message not yet sent this many cycles after its own is missing.
constexpr std::uint64_t kCycleSlack = 1;

// One of the probe's inputs as the recording gives its changes: each takes
// effect at the call (counted within its cycle) where the bridge saw it.
struct Channel {
  std::deque<const SessionEvent*> changes;
  std::int64_t value = 0;
  std::uint64_t cycle = ~std::uint64_t{0};
  std::int64_t calls = 0;

  // Applies the changes due by this call and returns the value then in force. With a change at c
  // 5, n 2, the first two reads of cycle 5 (calls 0 and 1) still give the old value and the third
  // gives the new one; from cycle 6 on it applies at the first read. Every read counts, so an
  // extra or a dropped read of an input in a cycle shifts where its later changes land.
  std::int64_t Read(std::uint64_t now) {
    if (now != cycle) {
      cycle = now;
      calls = 0;
    }
    const std::int64_t call = calls++;
    while (!changes.empty() &&
           (changes.front()->c < now || (changes.front()->c == now && changes.front()->Number("n") <= call))) {
      value = changes.front()->Number("v");
      changes.pop_front();
    }
    return value;
  }
};

// What an outbound message says, for telling answers apart and comparing them
// by meaning.
struct OutFacts {
  std::string key;
  std::int64_t id = 0;
  std::optional<std::int64_t> status;
  std::optional<std::int64_t> timeRemaining;
};

OutFacts FactsOf(std::string_view bytes) {
  OutFacts facts;
  const std::optional<JsonValue> object = ParseObject(bytes);
  if (!object) {
    facts.key = "other";
    return facts;
  }
  auto number = [&](std::string_view name) -> std::optional<std::int64_t> {
    const JsonValue* value = object->Find(name);
    if (value == nullptr || value->kind != JsonValue::Kind::Number) return std::nullopt;
    return value->number;
  };
  facts.id = number("id").value_or(0);
  facts.status = number("status");
  facts.timeRemaining = number("timeRemaining");
  const std::optional<std::int64_t> type = number("type");
  // Game updates share one key whatever their id, so they are matched purely in the order sent.
  // Comparing an empty optional with a value is false, so a message without a type falls through
  // to its id.
  if (type == static_cast<std::int64_t>(service::kRequestGameState)) {
    facts.key = "state";
  } else if (type == static_cast<std::int64_t>(service::kReplyPing)) {
    facts.key = "ping " + std::to_string(facts.id);
  } else {
    facts.key = "id " + std::to_string(facts.id);
  }
  return facts;
}

std::string StatusText(const std::optional<std::int64_t>& status) {
  return status ? std::to_string(*status) : std::string("none");
}

class Session {
 public:
  // Keeps pointers into file.events, so the file must outlive the session and its events must not
  // move. Kinds without a queue here, such as cycle, take and in, are read in place by Run and
  // RunCycle.
  explicit Session(const SessionFile& file) : file_(file) {
    for (const SessionEvent& event : file.events) {
      if (event.kind == "g") {
        const std::string k = event.Text("k");
        if (k == core::kInputLink) link_.changes.push_back(&event);
        if (k == core::kInputAlive) alive_.changes.push_back(&event);
        if (k == core::kInputPresent) present_.changes.push_back(&event);
        if (k == core::kInputLinked) linked_.changes.push_back(&event);
        if (k == core::kInputLinks) links_.changes.push_back(&event);
      } else if (event.kind == "apply") {
        applies_.push_back(&event);
      } else if (event.kind == "undo") {
        undos_.push_back(&event);
      } else if (event.kind == "state") {
        states_.push_back(&event);
      } else if (event.kind == "ask") {
        asks_.push_back(&event);
      } else if (event.kind == "out") {
        recordedOuts_[FactsOf(event.Text("b")).key].push_back(&event);
        outsInOrder_.push_back(&event);
      }
      if (event.kind == "cycle") lastCycle_ = event.c;
    }
    closed_ = file.endLine != 0;
  }

  ReplayReport Run();

 private:
  // The engine's game, with the recording in place of a real one: inputs come from the channels,
  // and an apply or undo takes the result of the next recorded one.
  class Game final : public effects::EffectGame {
   public:
    explicit Game(Session& session) : s_(session) {}
    bool LinkReady() override { return s_.link_.Read(s_.cycle_) != 0; }
    bool AliveStreakReached() override { return s_.classifier_.AliveStreakReached(); }
    bool PlayerAlive() override { return s_.alive_.Read(s_.cycle_) != 0; }
    std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keep) override {
      const SessionEvent* recorded = s_.Next(s_.applies_, "apply", code);
      if (recorded == nullptr) return effects::kNotAppliedNow;
      if (recorded->Text("code") == code &&
          (recorded->Number("q") != quantity || recorded->Number("keep") != (keep ? 1 : 0))) {
        s_.Differ(recorded->line, "the recording applied " + std::string(code) + " with quantity " +
                                      std::to_string(recorded->Number("q")) + " and keep " +
                                      std::to_string(recorded->Number("keep")) + ", the replay with quantity " +
                                      std::to_string(quantity) + " and keep " + std::to_string(keep ? 1 : 0));
      }
      // The recorded result, not one worked out here, steers the engine down the path the bridge
      // took.
      return static_cast<std::int32_t>(recorded->Number("r"));
    }
    void TickEffect(std::string_view) override {}
    bool StopEffect(std::string_view code) override {
      const SessionEvent* recorded = s_.Next(s_.undos_, "undo", code);
      return recorded == nullptr || recorded->Number("r") != 0;
    }
    // Only the log's and the overlay's words depend on it, not the answer.
    const char* MissingSignature(std::string_view) override { return nullptr; }

   private:
    Session& s_;
  };

  // The link as the worker saw it, and the state requests it took.
  class LinkView final : public core::StateService {
   public:
    explicit LinkView(Session& session) : s_(session) {}
    bool IsConnected() override { return s_.linked_.Read(s_.cycle_) != 0; }
    std::uint32_t Link() override { return static_cast<std::uint32_t>(s_.links_.Read(s_.cycle_)); }
    bool TakeStateRequest(std::uint32_t& id) override {
      auto& asks = s_.asks_;
      // Requests of earlier cycles still queued are ones the replay never took: an ask of cycle 7
      // is handed out in cycle 7, and told as a difference if it is still in front when cycle 8
      // asks. Later ones stay queued, so a request is never taken ahead of its cycle.
      while (!asks.empty() && asks.front()->c < s_.cycle_) {
        s_.Differ(asks.front()->line, "the recording answered state request " +
                                          std::to_string(asks.front()->Number("id")) + " here; the replay did not");
        asks.pop_front();
      }
      if (asks.empty() || asks.front()->c != s_.cycle_) return false;
      id = static_cast<std::uint32_t>(asks.front()->Number("id"));
      asks.pop_front();
      return true;
    }
    void SendGameUpdate(std::uint32_t id, std::int32_t state) override { s_.connector_.SendGameUpdate(id, state); }

   private:
    Session& s_;
  };

  // The next recorded apply or undo, which must be of this code.
  const SessionEvent* Next(std::deque<const SessionEvent*>& queue, const char* what, std::string_view code) {
    if (queue.empty()) {
      if (!Tolerant()) Differ(line_, std::string("the replay made an ") + what + " of " + std::string(code) +
                                         " that the recording does not have");
      return nullptr;
    }
    const SessionEvent* recorded = queue.front();
    queue.pop_front();
    if (recorded->Text("code") != code) {
      Differ(recorded->line, std::string("the recording made an ") + what + " of " + recorded->Text("code") +
                                 " here, the replay one of " + std::string(code));
    }
    return recorded;
  }

  // Past the recording's end: a session that did not close may have done
  // more in its last cycle than it got to write.
  [[nodiscard]] bool Tolerant() const { return !closed_ && cycle_ >= lastCycle_; }

  // Keeps the first difference only. The stages still finish the cycle in hand, and what goes
  // wrong after it may just follow from it; Run then stops before its next line.
  void Differ(int line, const std::string& what) {
    if (!difference_.empty()) return;
    difference_ = "line " + std::to_string(line) + ": " + what;
  }

  std::string RequestName(std::int64_t id) const {
    auto it = codes_.find(id);
    std::string name = "request " + std::to_string(id);
    if (it != codes_.end() && !it->second.empty()) name += " (" + it->second + ")";
    return name;
  }

  // What the connector hands to its send callback ends here and is paired with the oldest recorded
  // message of the same key. Order therefore matters only within a key: if 4 and 5 were answered
  // in that order, answering 5 first still matches, but two answers to 4 must keep their order.
  // The worker's link is peeked at through linked_.value, because a Read would count as a call and
  // shift later changes.
  void Sent(std::string_view bytes) {
    // The bridge's send finds no link: the worker's as it saw the link, the
    // link's threads' as it came and went.
    if (inWorker_ ? linked_.value == 0 : !linkUp_) return;
    if (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    const OutFacts facts = FactsOf(bytes);
    auto& queue = recordedOuts_[facts.key];
    if (queue.empty()) {
      if (!Tolerant()) {
        Differ(line_, "the replay sent " + std::string(bytes) + " (" +
                          (facts.key == "state" ? std::string("game update") : RequestName(facts.id)) +
                          ", status " + StatusText(facts.status) + "); the recording has no such message");
      }
      return;
    }
    const SessionEvent* recorded = queue.front();
    queue.pop_front();
    matched_.insert(recorded);
    ++compared_;
    const std::string expected = recorded->Text("b");
    if (expected == bytes) return;
    const OutFacts want = FactsOf(expected);
    // An expiry's answer: its timing is the wall clock's; what it means is status 1 for this id.
    const bool same = recorded->Number("x") == 1 && want.id == facts.id && want.status == facts.status;
    if (same) return;
    if (facts.key == "state") {
      Differ(recorded->line, "game update: recorded " + expected + ", replayed " + std::string(bytes));
    } else {
      Differ(recorded->line, RequestName(facts.id) + ": recorded " + expected + " (status " +
                                 StatusText(want.status) + "), replayed " + std::string(bytes) + " (status " +
                                 StatusText(facts.status) + ")");
    }
  }

  // A recorded message the replay has not sent more than a cycle after it.
  void CheckMissing(bool atEnd) {
    while (!outsInOrder_.empty()) {
      const SessionEvent* recorded = outsInOrder_.front();
      if (matched_.count(recorded) != 0) {
        matched_.erase(recorded);
        outsInOrder_.pop_front();
        continue;
      }
      // A message of cycle 10 may wait while cycle_ is 10 or 11; at the check that opens cycle 12,
      // 10 + 1 is no longer >= 12 and it is missing. At the end no slack is given.
      if (!atEnd && recorded->c + kCycleSlack >= cycle_) return;
      const OutFacts want = FactsOf(recorded->Text("b"));
      Differ(recorded->line, (want.key == "state" ? std::string("game update") : RequestName(want.id)) +
                                 ": recorded " + recorded->Text("b") + " (status " + StatusText(want.status) +
                                 "); the replay did not send it");
      return;
    }
  }

  void Classified(GameState state) {
    // The recording holds changes, so a repeated state is passed over. stateSeen_ makes the first
    // classification count as a change even when it is Unknown, the value lastState_ starts with.
    if (stateSeen_ && state == lastState_) return;
    stateSeen_ = true;
    lastState_ = state;
    if (states_.empty()) {
      if (!Tolerant()) Differ(line_, "the replay classified the game as " + std::string(core::GameStateName(state)) +
                                         "; the recording has no such change");
      return;
    }
    const SessionEvent* recorded = states_.front();
    states_.pop_front();
    if (recorded->Number("v") != static_cast<std::int64_t>(state)) {
      Differ(recorded->line, "the recording classified the game as state " + std::to_string(recorded->Number("v")) +
                                 ", the replay as " + std::to_string(static_cast<int>(state)) + " (" +
                                 core::GameStateName(state) + ")");
    }
  }

  // A message from the app, handled as the receive thread handles it.
  void Feed(const std::string& bytes) {
    std::int32_t id = 0;
    if (service::TryParseInt(service::GetJsonValue(bytes, "id", false), id)) {
      codes_[id] = service::GetJsonValue(bytes, "code", false);
    }
    connector_.HandleMessage(bytes);
  }

  // A message from the app. From version 2 on, a request bound for the queue
  // goes in at its arrival, where the queue took it in.
  void Received(const SessionEvent& event) {
    std::string bytes = event.Text("b");
    // In a version 1 file each message goes straight in. Later versions hold a command in
    // arriving_ until an arrive line releases it; other messages are handled at once.
    if (file_.version >= 2 && service::ParseRequest(bytes, 0).kind == service::ParsedRequest::Kind::Command) {
      arriving_.push_back(std::move(bytes));
      return;
    }
    Feed(bytes);
  }

  void Arrived(const SessionEvent& event) {
    if (arriving_.empty()) {
      Differ(event.line, "the recording has request " + std::to_string(event.Number("id")) +
                             " arrive at the queue here; the replay has no such request on its way");
      return;
    }
    const std::string bytes = std::move(arriving_.front());
    arriving_.pop_front();
    Feed(bytes);
  }

  // What happened outside the worker: a message from the app, its arrival at
  // the queue, a link made or lost, an expiry pass.
  void Outside(const SessionEvent& event) {
    const std::string& kind = event.kind;
    if (kind == "in") {
      Received(event);
    } else if (kind == "arrive") {
      Arrived(event);
    } else if (kind == "up") {
      linkUp_ = true;
      connector_.SetOutboxLinked(true);
    } else if (kind == "down") {
      linkUp_ = false;
      connector_.SetOutboxLinked(false);
    } else if (kind == "out" && event.Number("x") == 1) {
      // The recorded expiry answer is the cue for the pass: nowMs_ already stands at that line's
      // time, and the answer the pass gives comes to Sent to be matched with this very line.
      connector_.RunTimerPass();
    }
  }

  // Every line before end that is not the worker's, in the file's order.
  void CatchUp(std::size_t end) {
    const std::vector<SessionEvent>& events = file_.events;
    // next_ is shared with Run, so a line played here during a cycle is not played a second time
    // after it. A cycle line stops the loop even short of end.
    while (next_ < end && next_ < events.size() && events[next_].kind != "cycle") {
      const SessionEvent& event = events[next_++];
      // Lines from several threads can carry times slightly out of order; the clock never runs
      // back, so 500 followed by 498 stays 500.
      nowMs_ = std::max(nowMs_, event.t);
      Outside(event);
    }
  }

  void RunCycle(std::size_t at);

  const SessionFile& file_;
  std::int64_t nowMs_ = 0;
  // The worker's clock: the time on the cycle line, unchanged until the next one, so that lines
  // caught up in mid-cycle move the connector's time but not the classifier's or the engine's.
  std::int64_t cycleMs_ = 0;
  std::uint64_t cycle_ = 0;
  std::uint64_t lastCycle_ = 0;
  int line_ = 0;
  bool closed_ = false;
  bool linkUp_ = false;
  std::string difference_;
  std::uint64_t compared_ = 0;

  bool inWorker_ = false;
  Channel link_, alive_, present_, linked_, links_;
  std::deque<const SessionEvent*> applies_, undos_, states_, asks_;
  std::map<std::string, std::deque<const SessionEvent*>> recordedOuts_;
  std::deque<const SessionEvent*> outsInOrder_;
  std::set<const SessionEvent*> matched_;
  std::size_t next_ = 0;  // the next line to be read
  std::deque<std::string> arriving_;  // requests on their way to the queue
  std::map<std::int64_t, std::string> codes_;
  bool stateSeen_ = false;
  GameState lastState_ = GameState::Unknown;

  // Milliseconds become nanoseconds on a fixed base: at nowMs_ 250 the clock reads
  // 1'000'250'000'000.
  service::Connector connector_{[this] { return 1'000'000'000'000 + nowMs_ * 1'000'000; },
                                [this](std::string_view bytes) { Sent(bytes); }};
  overlay::OverlayModel overlay_;
  core::GameStateClassifier classifier_{core::GameProbe{
      [this] { return link_.Read(cycle_) != 0; }, [this] { return alive_.Read(cycle_) != 0; },
      [this] { return present_.Read(cycle_) != 0; },
      [this] { return SteadyTime{} + std::chrono::milliseconds(cycleMs_); }}};
  core::GameStatePublisher publisher_;
  Game game_{*this};
  feed::FeedBoard feed_;  // the stream's feed shows nothing in a replay
  core::OverlaySetters engineOverlay_{overlay_, feed_, true};
  // Members are built in the order written: the engine is handed game_ and engineOverlay_, which
  // is itself handed overlay_ and feed_, so these have to stay above their users.
  effects::EffectEngine engine_{game_, engineOverlay_, [](std::string_view) {},
                                [this] { return SteadyTime{} + std::chrono::milliseconds(cycleMs_); }};
  core::ConnectorAnswers answers_{&connector_};
  LinkView linkView_{*this};
};

// Runs the worker cycle whose line is at index at. Its lines reach to the next cycle line; the
// takes among them are gathered first, because the stages need their number and places before they
// start.
void Session::RunCycle(std::size_t at) {
  const std::vector<SessionEvent>& events = file_.events;
  std::size_t end = at + 1;
  while (end < events.size() && events[end].kind != "cycle") ++end;
  std::vector<std::size_t> takes;
  bool unload = false;
  for (std::size_t i = at + 1; i < end; ++i) {
    if (events[i].kind == "take") takes.push_back(i);
    if (events[i].kind == "unload") unload = true;
  }
  // Clears the flag on both ways out, the early return of an unload included.
  struct InWorker {
    bool& flag;
    explicit InWorker(bool& f) : flag(f) { flag = true; }
    ~InWorker() { flag = false; }
  } inWorker(inWorker_);
  if (unload) {
    // An unload ends the running effects in place of a normal cycle; the undos this brings are
    // matched with the recorded ones like any others.
    engine_.EndEverything(answers_);
    return;
  }
  core::CycleStages cycle{classifier_, publisher_, engine_, overlay_, &connector_, answers_, linkView_};
  cycle.classified = [this](GameState state) { Classified(state); };
  cycle.mostTaken = takes.size();
  std::size_t taken = 0;
  // What came in before the queue's next take: in the recorder's order, the
  // take is noted under the queue's lock; a version 1 file notes it just after.
  cycle.beforeTake = [&] {
    // With a cycle line at index 40, an in at 41 and a take at 42, this feeds 41 before the stages
    // take, so they can find the request the worker found. next_ stops at 42, and lines after the
    // last take are left to Run.
    if (taken < takes.size()) CatchUp(takes[taken]);
  };
  cycle.taken = [&](std::uint32_t id) {
    // Relies on mostTaken holding the stages to takes.size() takes; the index has no check of its
    // own.
    const SessionEvent& recorded = events[takes[taken++]];
    if (recorded.Number("id") != static_cast<std::int64_t>(id)) {
      Differ(recorded.line, "the recording took " + RequestName(recorded.Number("id")) + " here, the replay " +
                                RequestName(id));
    }
  };
  core::RunCycleStages(cycle);
  if (taken < takes.size() && !Tolerant()) {
    const SessionEvent& left = events[takes[taken]];
    Differ(left.line, "the recording took " + RequestName(left.Number("id")) + " here; the replay had nothing to take");
  }
}

ReplayReport Session::Run() {
  ReplayReport report;
  const std::vector<SessionEvent>& events = file_.events;
  if (file_.droppedLine != 0) {
    // Lines are missing before this one: whatever the replay did there would
    // be told as a difference that the bridge never made.
    report.verdict = Verdict::Unusable;
    report.difference = "line " + std::to_string(file_.droppedLine) + ": the recording lost " +
                        std::to_string(file_.droppedCount) +
                        " events before it (the disk did not keep up); it cannot be replayed";
    return report;
  }
  if (file_.cycles == 0) {
    report.verdict = Verdict::Unusable;
    report.difference = "line " + std::to_string(events.empty() ? 1 : events.back().line) +
                        ": the recording holds no worker cycle (nothing the bridge decided)";
    return report;
  }
  // next_ has passed the line before it is handled, so CatchUp inside a cycle starts after the
  // cycle line. The first difference ends the loop: past it, the replay and the recording no
  // longer go on from the same state.
  while (next_ < events.size() && difference_.empty()) {
    const std::size_t i = next_++;
    const SessionEvent& event = events[i];
    line_ = event.line;
    nowMs_ = std::max(nowMs_, event.t);
    if (event.kind == "cycle") {
      cycle_ = event.c;
      cycleMs_ = event.t;
      ++report.cycles;
      // Done with cycle_ already at the new number but before its stages run, so a late message
      // has had the whole of the cycle after its own.
      CheckMissing(false);
      RunCycle(i);
    } else {
      Outside(event);
    }
  }
  // Reaching the last line is not enough: recorded messages, applies, undos, state changes and
  // state requests still queued are things the replay never did.
  if (difference_.empty()) {
    CheckMissing(true);
    for (const auto* queue : {&applies_, &undos_, &states_, &asks_}) {
      if (!queue->empty() && difference_.empty()) {
        const SessionEvent* left = queue->front();
        Differ(left->line, "the recording has this " + left->kind + " (" + WriteObject(left->fields) +
                               "); the replay never came to it");
      }
    }
  }
  report.compared = compared_;
  report.sessionMs = events.empty() ? 0 : events.back().t;
  if (!difference_.empty()) {
    report.verdict = Verdict::Different;
    report.difference = difference_;
  }
  if (file_.cutLine != 0) {
    report.notes += "the file ends in the middle of line " + std::to_string(file_.cutLine) +
                    " (cut short): replayed up to line " + std::to_string(file_.cutLine - 1) + "\n";
  }
  if (file_.stoppedLine != 0) {
    report.notes += "the recording stopped at its size cap at line " + std::to_string(file_.stoppedLine) +
                    ": replayed up to there\n";
  } else if (file_.endLine == 0) {
    report.notes += "the session has no closing line (a crash: the game ended while it ran, without quitting or unloading the bridge): replayed up to its last line\n";
  }
  return report;
}

}  // namespace

// The session is built in place and never moved, since its callbacks and its Game and LinkView
// hold its address.
ReplayReport Replay(const SessionFile& file) {
  auto session = std::make_unique<Session>(file);
  return session->Run();
}

ReplayReport ReplayText(std::string_view content) {
  ReadError error;
  const std::optional<SessionFile> file = ReadSession(content, error);
  if (!file) {
    ReplayReport report;
    report.verdict = Verdict::Unusable;
    report.difference = "line " + std::to_string(error.line) + ": " + error.what;
    return report;
  }
  return Replay(*file);
}

}  // namespace replay
