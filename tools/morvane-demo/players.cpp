/*
 * Starts the two programs and talks to them line by line. Each line from the sim becomes a
 * SimEvent in a list that only grows; WaitFor searches that list and reads on until something
 * matches or the time is up. It all happens on the caller's thread, so sim lines are read, and
 * onEvent is called, only during a SimPlayer call that pumps. The game is simpler: one line out,
 * one reply back, so a command's reply has to be read before the next command is sent.
 */
#include "morvane-demo/players.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "testbed/reply_fields.hpp"

namespace demo {
namespace {

const Clock::time_point kStarted = Clock::now();

// The whole number after "key=" in text (a word of its own), or nothing.
std::optional<std::int64_t> Field(const std::string& text, const std::string& key) {
  // Tries each place where the key occurs until one fits: for "id" in "paid=3 id=7" the first hit
  // has no space before it and is passed over, and the result is 7. A key with no number after it
  // is passed over too.
  for (std::size_t at = text.find(key + "="); at != std::string::npos; at = text.find(key + "=", at + 1)) {
    if (at != 0 && text[at - 1] != ' ') continue;
    const char* begin = text.c_str() + at + key.size() + 1;
    char* end = nullptr;
    long long value = std::strtoll(begin, &end, 10);
    if (end != begin) return value;
  }
  return std::nullopt;
}

// The id at the start of a JSON message ({"id":N...), or 0.
std::uint32_t MessageId(const std::string& json) {
  const std::string prefix = "{\"id\":";
  if (json.rfind(prefix, 0) != 0) return 0;
  return static_cast<std::uint32_t>(std::strtoul(json.c_str() + prefix.size(), nullptr, 10));
}

SimEvent Parse(const std::string& line) {
  SimEvent e;
  // Cuts the time stamp off at the first "] "; a line without one is kept whole.
  std::size_t close = line.find("] ");
  e.text = close == std::string::npos ? line : line.substr(close + 2);
  const std::string& t = e.text;
  auto word = t.substr(0, t.find(' '));
  if (word == "answer" || word == "report" || word == "update") {
    e.kind = word;
    e.id = static_cast<std::uint32_t>(Field(t, "id").value_or(0));
    // An update has its number under "state" and the other two under "status"; both end up in the
    // same field.
    e.status = static_cast<int>(Field(t, word == "update" ? "state" : "status").value_or(-1));
    e.timeRemaining = Field(t, "timeRemaining").value_or(-1);
    e.latencyMs = Field(t, "latency").value_or(-1);
  } else if (word == "sent" || word == "recv" || word == "held") {
    e.kind = word;
    e.id = MessageId(t.substr(word.size() + 1));
  } else if (t.rfind("bridge connected", 0) == 0) {
    e.kind = "connected";
  } else if (t.rfind("bridge disconnected", 0) == 0) {
    e.kind = "disconnected";
  } else if (t.rfind("summary:", 0) == 0) {
    e.kind = "summary";
  } else if (t.rfind("listening on", 0) == 0) {
    e.kind = "listening";
  } else {
    e.kind = "other";
  }
  return e;
}

}  // namespace

std::string Stamp() {
  char text[32];
  std::snprintf(text, sizeof text, "[%6.1f]", std::chrono::duration<double>(Clock::now() - kStarted).count());
  return text;
}

bool SimPlayer::Start(const std::string& binDir, const std::string& workDir, int port) {
  if (!process_.Start({binDir + "/stormbell-sim", "--expect-all-answered", "--port", std::to_string(port)}, workDir, {},
                      workDir + "/stormbell-sim.stderr.txt")) {
    return false;
  }
  // Success means that the sim accepts connections, not just that its process runs.
  return WaitFor([](const SimEvent& e) { return e.kind == "listening"; }, milliseconds(10000)).has_value();
}

bool SimPlayer::Send(const std::string& line) { return process_.WriteLine(line); }

// Waits only for the first line, then takes whatever else is ready.
void SimPlayer::Pump(milliseconds wait) {
  auto line = process_.ReadLine(std::max(wait, milliseconds(1)));
  while (line) {
    events_.push_back(Parse(*line));
    line = process_.ReadLine(milliseconds(1));
  }
  // Runs after the whole batch is stored, so the handler can look up related events. The handler
  // must not call anything that pumps: reported_ moves on only after it returns, and the same
  // event would be handed out again.
  for (; reported_ < events_.size(); ++reported_) {
    if (onEvent) onEvent(events_[reported_]);
  }
}

std::optional<std::uint32_t> SimPlayer::Request(const std::string& line, milliseconds timeout) {
  // Takes in lines that are already waiting, so that they lie before from and an older line is not
  // mistaken for the reply to this request.
  Pump(milliseconds(1));
  std::size_t from = events_.size();
  if (!Send(line)) return std::nullopt;
  auto sent = WaitFor([](const SimEvent& e) { return e.kind == "sent" || e.kind == "held" || e.text.rfind("error:", 0) == 0; },
                      timeout, &from);
  // An error line has the kind "other", which means the sim refused the command and there is no
  // id.
  if (!sent || sent->kind == "other") return std::nullopt;
  return sent->id;
}

std::optional<SimEvent> SimPlayer::WaitFor(const std::function<bool(const SimEvent&)>& match, milliseconds timeout,
                                           std::size_t* from) {
  const auto deadline = Clock::now() + timeout;
  std::size_t next = from != nullptr ? *from : 0;
  for (;;) {
    for (; next < events_.size(); ++next) {
      if (match(events_[next])) {
        if (from != nullptr) *from = next + 1;
        return events_[next];
      }
    }
    // Checked only after the stored events have been searched, so even a timeout of 0 finds one
    // that is already there. On a timeout from keeps its old value.
    if (Clock::now() >= deadline) return std::nullopt;
    Pump(milliseconds(20));
  }
}

std::optional<std::string> SimPlayer::Received(std::uint32_t id, std::size_t count) const {
  std::size_t seen = 0;
  for (const SimEvent& e : events_) {
    // Counts from 1, so the default gives the first message for the id.
    if (e.kind == "recv" && e.id == id && ++seen == count) return e.text.substr(5);
  }
  return std::nullopt;
}

std::optional<int> SimPlayer::Quit(milliseconds timeout) {
  Send("quit");
  auto code = process_.Wait(timeout);
  // Picks up what the sim printed while it was ending, such as its summary.
  Pump(milliseconds(100));
  return code;
}

bool GamePlayer::Start(const std::string& binDir, const std::string& gameDir, bool windows, const std::string& wine) {
  std::vector<std::string> argv;
  std::vector<std::string> env;
  if (!windows) {
    argv = {binDir + "/morvane-testbed", "--game-dir", gameDir};
  } else {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char* file : {"morvane-testbed.exe", "morvane_sb_tcp.dll"}) {
      // Replaces copies from an earlier run. A failed copy stops the start, so that an outdated
      // program is not run in its place.
      fs::copy_file(fs::path(binDir) / file, fs::path(gameDir) / file, fs::copy_options::overwrite_existing, ec);
      if (ec) {
        std::fprintf(stderr, "morvane-demo: cannot copy %s from %s: %s\n", file, binDir.c_str(), ec.message().c_str());
        return false;
      }
    }
    argv = {wine, (fs::path(gameDir) / "morvane-testbed.exe").string()};
    // Turns off Wine's own debug messages, which would otherwise fill the stderr file.
    env = {"WINEDEBUG=-all"};
  }
  return process_.Start(argv, gameDir, env, gameDir + "/morvane-testbed.stderr.txt");
}

std::string GamePlayer::Command(const std::string& line, milliseconds timeout) {
  // A failed write and a missing reply give the same empty string, so callers cannot tell them
  // apart.
  if (!process_.WriteLine(line)) return "";
  return process_.ReadLine(timeout).value_or("");
}

std::map<std::string, std::string> GamePlayer::State() { return testbed::ParseReplyFields(Command("state")); }

std::optional<int> GamePlayer::Quit(milliseconds timeout) {
  process_.WriteLine("quit");
  return process_.Wait(timeout);
}

}  // namespace demo
