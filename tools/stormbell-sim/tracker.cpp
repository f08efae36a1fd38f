/*
 * Matches each message from the bridge to the request it belongs to and turns it into lines of
 * text. Sent appends to requests_ in sending order, and Received finds entries again through
 * Latest, updates them in place and returns the lines. The query methods only read that same list,
 * so their results hold for the moment of the call. A request must be recorded by Sent before its
 * answer reaches Received, or the answer counts as unexpected, a keep-alive reply or an unasked
 * update.
 */
#include "stormbell-sim/tracker.hpp"

namespace sim {
namespace {

// These kinds are answered by a message with a status; state and ping requests are answered by one
// with a type.
bool IsEffect(RequestKind kind) { return kind == RequestKind::Start || kind == RequestKind::Stop; }

std::string Describe(const TrackedRequest& r) {
  std::string text = KindName(r.kind);
  if (!r.code.empty()) text += " " + r.code;
  return text;
}

}  // namespace

const char* KindName(RequestKind kind) {
  switch (kind) {
    case RequestKind::Start: return "start";
    case RequestKind::Stop: return "stop";
    case RequestKind::State: return "state";
    case RequestKind::Ping: return "ping";
    case RequestKind::Other: return "other";
  }
  // Reached only by a value outside the enumerators.
  return "other";
}

void Tracker::Sent(const Outgoing& request, std::int64_t nowMs) {
  if (!request.tracked) return;
  TrackedRequest r;
  r.id = request.id;
  r.kind = request.kind;
  r.code = request.code;
  r.sentMs = nowMs;
  requests_.push_back(std::move(r));
}

// Searches from the newest entry back, so a reused id resolves to its last matching request. The
// pointer goes into requests_ and is good only until the next Sent, which may reallocate the
// vector. A match lambda can't capture, as it has to convert to a plain function pointer.
TrackedRequest* Tracker::Latest(std::uint32_t id, bool (*match)(const TrackedRequest&)) {
  for (auto it = requests_.rbegin(); it != requests_.rend(); ++it) {
    if (it->id == id && match(*it)) return &*it;
  }
  return nullptr;
}

std::vector<std::string> Tracker::Received(const JsonValue& message, std::int64_t nowMs) {
  std::vector<std::string> lines;
  auto number = [&](const char* key) -> std::optional<std::int64_t> {
    const JsonValue* v = message.Find(key);
    return v != nullptr ? v->AsInteger() : std::nullopt;
  };
  auto id64 = number("id");
  // Responses write ids of 2^31 and above as negative numbers.
  if (message.kind != JsonValue::Kind::Object || !id64 || *id64 < -2147483648LL || *id64 > 0xFFFFFFFFLL) {
    ++unexpected_;
    lines.push_back("unexpected message: no request id");
    return lines;
  }
  // Keeps the low 32 bits, which undoes the negative form: -1 becomes 4294967295 and -2147483648
  // becomes 2147483648.
  const auto id = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*id64) & 0xFFFFFFFFu);
  const std::string idText = "id=" + std::to_string(id);

  // A type takes precedence: a message that has one never reaches the status handling below.
  if (auto type = number("type")) {
    if (*type == 241) {
      TrackedRequest* ping = Latest(id, [](const TrackedRequest& r) { return r.kind == RequestKind::Ping; });
      if (ping == nullptr) return lines;  // the reply to a keep-alive
      // Later replies to the same ping still raise the count but leave the latency alone and give
      // no line.
      if (++ping->answers == 1) {
        ping->latencyMs = nowMs - ping->sentMs;
        lines.push_back("reply " + idText + " latency=" + std::to_string(ping->latencyMs) + "ms");
      }
      return lines;
    }
    if (*type == 253) {
      auto state64 = number("state");
      std::string state = state64 ? std::to_string(*state64) : "?";
      TrackedRequest* asked = Latest(id, [](const TrackedRequest& r) {
        return r.kind == RequestKind::State && r.answers == 0;
      });
      if (asked != nullptr) {
        // The bridge answers the latest of the state requests it got within
        // one cycle: the earlier ones still waiting are folded into this update.
        for (TrackedRequest& earlier : requests_) {
          // Sending order decides which requests are folded, whatever their ids. With state
          // requests 4, 5 and 6 waiting, an update for 5 settles 4 and 5 and leaves 6 waiting.
          // Folded requests keep a latency of -1.
          if (&earlier == asked) break;
          if (earlier.kind != RequestKind::State || earlier.answers != 0) continue;
          earlier.answers = 1;
          earlier.status = state64 ? static_cast<int>(*state64) : -1;
          lines.push_back("state request id=" + std::to_string(earlier.id) + " folded into update " + idText);
        }
        asked->answers = 1;
        asked->status = state64 ? static_cast<int>(*state64) : -1;
        asked->latencyMs = nowMs - asked->sentMs;
        lines.push_back("update " + idText + " state=" + state + " latency=" + std::to_string(asked->latencyMs) + "ms");
      } else {
        // An update nobody is waiting for is reported but not counted as unexpected.
        lines.push_back("update " + idText + " state=" + state);
      }
      return lines;
    }
    ++unexpected_;
    lines.push_back("unexpected message type " + std::to_string(*type));
    return lines;
  }

  auto status64 = number("status");
  if (!status64) {
    ++unexpected_;
    lines.push_back("unexpected message: neither a type nor a status");
    return lines;
  }
  const int status = static_cast<int>(*status64);
  const std::string statusText = " status=" + std::to_string(status);
  // Also serves as a flag: empty means the message had no timeRemaining, while a value of 0 still
  // gives text and counts as present.
  std::string remaining;
  if (auto left = number("timeRemaining")) remaining = " timeRemaining=" + std::to_string(*left);

  if (status == 6 || status == 7 || status == 8) {
    TrackedRequest* start = Latest(id, [](const TrackedRequest& r) { return r.kind == RequestKind::Start && r.running; });
    if (start == nullptr) {
      ++unexpected_;
      lines.push_back("unexpected report " + idText + statusText + " (no timed effect running under this id)");
      return lines;
    }
    start->reports.push_back(status);
    // Only 8 ends the effect; after 6 or 7 it is still running.
    if (status == 8) start->running = false;
    lines.push_back("report " + idText + statusText + remaining);
    return lines;
  }

  // Has to come before the check for a running start. Otherwise a stop's status 0 would be taken
  // for the end by a stop-all, and the stop would stay unanswered.
  TrackedRequest* waiting =
      Latest(id, [](const TrackedRequest& r) { return IsEffect(r.kind) && r.answers == 0; });
  if (waiting != nullptr) {
    waiting->answers = 1;
    waiting->status = status;
    waiting->latencyMs = nowMs - waiting->sentMs;
    // Sent at 1000 and answered at 1040 with status 0 and a timeRemaining, a start gets latency 40
    // and is running. Without a timeRemaining, or with another status, it is finished by this
    // answer.
    if (waiting->kind == RequestKind::Start && status == 0 && !remaining.empty()) waiting->running = true;
    if (waiting->kind == RequestKind::Stop && status == 0) {
      // The stop's answer is also the end of the timed effect it stopped.
      TrackedRequest* start =
          Latest(id, [](const TrackedRequest& r) { return r.kind == RequestKind::Start && r.running; });
      if (start != nullptr) {
        start->running = false;
        start->reports.push_back(0);
      }
    }
    lines.push_back("answer " + idText + statusText + remaining + " latency=" + std::to_string(waiting->latencyMs) +
                    "ms (" + Describe(*waiting) + ")");
    return lines;
  }
  TrackedRequest* running = Latest(id, [](const TrackedRequest& r) { return r.kind == RequestKind::Start && r.running; });
  if (running != nullptr && status == 0 && remaining.empty()) {
    // Ended by a stop-all. (A status 0 with the time remaining is the start's
    // answer again, a duplicate, never an end.)
    running->running = false;
    running->reports.push_back(0);
    lines.push_back("report " + idText + statusText + " (stopped)");
    return lines;
  }
  // No effect request with this id is waiting by now, so one that is found has had its answer. The
  // duplicate is charged to the newest, which may be a stop rather than the start.
  TrackedRequest* any = Latest(id, [](const TrackedRequest& r) { return IsEffect(r.kind); });
  if (any != nullptr) {
    ++any->duplicates;
    lines.push_back("duplicate answer " + idText + statusText + " (" + Describe(*any) + " was answered already)");
    return lines;
  }
  ++unexpected_;
  lines.push_back("unexpected answer " + idText + statusText + " (no request with this id)");
  return lines;
}

// True when nothing has been sent. Unexpected messages and duplicates don't affect it.
bool Tracker::AllDone() const {
  for (const TrackedRequest& r : requests_) {
    if (r.answers == 0 || r.running) return false;
  }
  return true;
}

// Lists an id once per waiting request, so a reused id can appear twice. State and ping requests
// are left out, though they do hold back AllDone.
std::vector<std::uint32_t> Tracker::Unanswered() const {
  std::vector<std::uint32_t> ids;
  for (const TrackedRequest& r : requests_) {
    if (IsEffect(r.kind) && r.answers == 0) ids.push_back(r.id);
  }
  return ids;
}

std::vector<std::uint32_t> Tracker::AnsweredTwice() const {
  std::vector<std::uint32_t> ids;
  for (const TrackedRequest& r : requests_) {
    if (IsEffect(r.kind) && r.duplicates > 0) ids.push_back(r.id);
  }
  return ids;
}

std::vector<std::uint32_t> Tracker::StillRunning() const {
  std::vector<std::uint32_t> ids;
  for (const TrackedRequest& r : requests_) {
    if (r.kind == RequestKind::Start && r.running) ids.push_back(r.id);
  }
  return ids;
}

std::vector<std::string> Tracker::Waiting() const {
  std::vector<std::string> lines;
  for (const TrackedRequest& r : requests_) {
    if (r.answers == 0) {
      lines.push_back("waiting id=" + std::to_string(r.id) + " (" + Describe(r) + ")");
    } else if (r.running) {
      lines.push_back("running id=" + std::to_string(r.id) + " (" + Describe(r) + ")");
    }
  }
  return lines;
}

}  // namespace sim
