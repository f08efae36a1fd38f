#include "support/stormbell_sim_run.hpp"

#include "support/service_port.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace testing_support {

std::vector<SessionBuilds> LinuxSimSessions() {
  std::vector<SessionBuilds> sessions;
  for (Build game : AvailableBuilds()) sessions.push_back({game, Build::Linux});
  return sessions;
}

std::vector<SessionBuilds> AvailableSessions() {
  std::vector<SessionBuilds> sessions = LinuxSimSessions();
  if (!BinDir(Build::Windows).empty()) sessions.push_back({Build::Windows, Build::Windows});
  return sessions;
}

std::string SessionName(const SessionBuilds& builds) {
  if (builds.sim == Build::Linux) return BuildName(builds.game);
  // With the windows sim, a windows game gives "WindowsBoth" and a linux game
  // "LinuxWithWindowsSim".
  return std::string(BuildName(builds.game)) + (builds.game == Build::Windows ? "Both" : "WithWindowsSim");
}

// The kill comes first, since a sim still running would hold its port and Release would wait out
// its 10 seconds.
StormbellSimRun::~StormbellSimRun() {
  process_.Kill();
  Release();
}

// Setting the port to 0 makes a second call return at once, as when the destructor runs after
// WaitExit. A port still held after 10 seconds is not reported.
void StormbellSimRun::Release() {
  if (port_ != 0) (void)WaitPortReleased(port_, std::chrono::seconds(10));
  port_ = 0;
}

bool StormbellSimRun::Start(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  std::vector<std::string> argv{BinDir(Build::Linux) + "/stormbell-sim"};
  std::vector<std::string> env;
  if (build_ == Build::Windows) {
    const char* wine = std::getenv("MORVANE_WINE");
    argv = {wine != nullptr ? wine : "/usr/lib/wine/wine64", BinDir(Build::Windows) + "/stormbell-sim.exe"};
    env = {"WINEDEBUG=-all"};
  }
  argv.insert(argv.end(), args.begin(), args.end());
  // Only an argument that is exactly "--port" counts as naming one.
  if (std::find(args.begin(), args.end(), "--port") == args.end()) {
    argv.insert(argv.end(), {"--port", std::to_string(TestServicePort())});
  }
  if (!process_.Start(argv, dir_.str(), env, (dir_.path() / "stderr.txt").string())) return false;
  const auto listening = WaitFor("listening on 127.0.0.1:", timeout);
  if (!listening) return false;
  port_ = std::atoi(listening->substr(listening->rfind(':') + 1).c_str());
  return true;
}

bool StormbellSimRun::Send(const std::string& line) { return process_.WriteLine(line); }

std::optional<std::uint32_t> StormbellSimRun::Request(const std::string& line, std::chrono::milliseconds timeout) {
  Pump(std::chrono::milliseconds(1));
  // Lines before this index were printed before the command. The loop still walks through them,
  // but only to work out which held requests have not gone out yet.
  const std::size_t from = lines_.size();
  if (!Send(line)) return std::nullopt;
  // The request this line made, by its bytes: a "sent" line of a request held
  // earlier (flushed when the bridge connects) may come first, and so may the
  // sim's own keep-alive (id 0). A held request is shown the same way when it
  // is held and when it goes out.
  std::map<std::string, int> held;
  // Gives the message after the prefix, with the "no bridge" note cut off, so that the held and
  // sent forms of a request compare equal. Without the note the whole rest is kept.
  auto shown = [](const std::string& text, const char* prefix) -> std::optional<std::string> {
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    std::string rest = text.substr(std::strlen(prefix));
    return rest.substr(0, rest.find(" (no bridge connected yet)"));
  };
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (std::size_t next = 0;;) {
    for (; next < lines_.size(); ++next) {
      const std::string text = Text(lines_[next]);
      const auto wasHeld = shown(text, "held ");
      const auto sent = shown(text, "sent ");
      if (next < from) {
        if (wasHeld) ++held[*wasHeld];
        if (sent && held[*sent] > 0) --held[*sent];
        continue;
      }
      if (text.rfind("error: ", 0) == 0) return std::nullopt;
      // If one request with the same bytes was still held, its count is 1: the first "sent" line
      // brings it to 0 and is skipped, and the next one gives the id.
      if (sent && held[*sent] > 0) {
        --held[*sent];  // an earlier request, flushed
        continue;
      }
      const auto& message = wasHeld ? wasHeld : sent;
      if (!message || message->rfind("{\"id\":", 0) != 0) continue;
      // The digits begin after the 6 characters of {"id": and the parse stops at the first
      // non-digit.
      const auto id = static_cast<std::uint32_t>(std::strtoul(message->c_str() + 6, nullptr, 10));
      if (id != 0) return id;  // 0: the keep-alive
    }
    // Checked after the scan, so that lines brought in by the last Pump are still looked at.
    if (std::chrono::steady_clock::now() >= deadline || !process_.OutputOpen()) return std::nullopt;
    Pump(std::chrono::milliseconds(50));
  }
}

// The time-out is checked only between rounds, so a round begun just before it may run past it. A
// request that gets no id ends the wait early.
bool StormbellSimRun::WaitReady(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto id = Request("state");
    if (!id) return false;
    // The id keeps answers to earlier rounds from matching, and the text after it keeps id 1 from
    // matching id 12.
    auto update = WaitFor("update id=" + std::to_string(*id) + " state=", std::chrono::seconds(5));
    if (update && update->find(" state=1 ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

void StormbellSimRun::Pump(std::chrono::milliseconds wait) {
  // A zero time-out would not look at the pipe at all.
  auto line = process_.ReadLine(std::max(wait, std::chrono::milliseconds(1)));
  // Once a line has come, the rest is drained until none follows within 1 ms.
  while (line) {
    lines_.push_back(*line);
    line = process_.ReadLine(std::chrono::milliseconds(1));
  }
}

std::optional<std::string> StormbellSimRun::WaitFor(const std::string& text, std::chrono::milliseconds timeout,
                                                    std::size_t count) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Counted anew on each pass, as the scan starts again from the first line. A line holding the
    // text twice counts once, and a count of 0 never matches.
    std::size_t seen = 0;
    for (const std::string& l : lines_) {
      if (l.find(text) != std::string::npos && ++seen == count) return l;
    }
    if (std::chrono::steady_clock::now() >= deadline || !process_.OutputOpen()) return std::nullopt;
    Pump(std::chrono::milliseconds(50));
  }
}

bool StormbellSimRun::WaitConnected(std::chrono::milliseconds timeout, std::size_t count) {
  return WaitFor("] bridge connected (connection ", timeout, count).has_value();
}

std::optional<std::string> StormbellSimRun::WaitForMessage(const std::string& prefix,
                                                           std::chrono::milliseconds timeout, std::size_t count) {
  // Including the end of the time stamp ties prefix to the very start of the message.
  const std::string marker = "] recv ";
  auto line = WaitFor(marker + prefix, timeout, count);
  if (!line) return std::nullopt;
  return line->substr(line->find(marker) + marker.size());
}

std::size_t StormbellSimRun::Count(const std::string& text) {
  Pump(std::chrono::milliseconds(1));
  std::size_t n = 0;
  for (const std::string& l : lines_) n += l.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// Gives the list itself, not a copy: later calls that read output add to it and can invalidate
// iterators into it.
const std::vector<std::string>& StormbellSimRun::Lines() {
  Pump(std::chrono::milliseconds(1));
  return lines_;
}

std::string StormbellSimRun::Transcript() {
  std::string all;
  for (const std::string& l : Lines()) all += l + "\n";
  return all;
}

std::optional<int> StormbellSimRun::Quit(std::chrono::milliseconds timeout) {
  Send("quit");
  return WaitExit(timeout);
}

std::optional<int> StormbellSimRun::WaitExit(std::chrono::milliseconds timeout) {
  auto code = process_.Wait(timeout);
  // Collects what the sim printed between the last read and its end.
  Pump(std::chrono::milliseconds(100));
  // After a time-out the sim may still be listening, so the port is left for a later call or the
  // destructor.
  if (code) Release();
  return code;
}

std::string StormbellSimRun::Stderr() const { return ReadFile(dir_.path() / "stderr.txt"); }

// Gives -1 when the line has no "[". The blanks that pad the number are skipped by strtod.
double StormbellSimRun::TimeOf(const std::string& line) {
  std::size_t open = line.find('[');
  if (open == std::string::npos) return -1;
  return std::strtod(line.c_str() + open + 1, nullptr);
}

// Only the first "] " is cut at, so one inside the message stays.
std::string StormbellSimRun::Text(const std::string& line) {
  std::size_t close = line.find("] ");
  return close == std::string::npos ? line : line.substr(close + 2);
}

}  // namespace testing_support
