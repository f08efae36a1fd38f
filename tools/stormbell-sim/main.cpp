// stormbell-sim: a stand-in for the Stormbell app. One thread, one poll loop:
// the listening socket, the bridge's connection, standard input and the timers
// (keep-alive, waits of the console and the script, the exit deadline). The
// same on Linux and Windows: sockets, standard input and Ctrl+C go through the
// platform layer.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/console_input.hpp"
#include "platform/socket.hpp"
#include "stormbell-sim/commands.hpp"
#include "stormbell-sim/framing.hpp"
#include "stormbell-sim/options.hpp"
#include "stormbell-sim/tracker.hpp"

namespace {

using sim::Action;
using sim::Outgoing;

std::string SocketError() { return platform::LastSocketErrorText(); }

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Trim(const std::string& text) {
  std::size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// Commands that run one after the other, with waits between them.
struct CommandQueue {
  std::deque<std::string> lines;
  std::int64_t resumeAt = 0;
  // wait-ready: held until the game is Ready, or until resumeAt.
  bool untilReady = false;
};

class Sim {
 public:
  explicit Sim(sim::Options options) : options_(std::move(options)), startMs_(SteadyMs()) {}

  // Exit status.
  int Run(std::vector<std::string> scripted) {
    scripted_.lines.assign(scripted.begin(), scripted.end());
    if (options_.waitReady) {
      // Requests wait for a playable game: the ones given here and those typed.
      scripted_.lines.push_front("wait-ready");
      if (options_.console) console_.lines.push_front("wait-ready");
    }
    if (!Listen()) return 3;
    stdinOpen_ = options_.console;
    while (!quit_) {
      if (platform::StopRequested()) break;
      std::int64_t now = Now();
      if (options_.exitAfterMs > 0 && now >= options_.exitAfterMs) break;
      RunDue(console_, now);
      if (everConnected_) RunDue(scripted_, now);
      if (quit_) break;
      if (!stdinOpen_ && options_.console && console_.lines.empty() && !options_.exitWhenDone &&
          options_.exitAfterMs == 0) {
        break;  // end of input works like quit
      }
      if (options_.exitWhenDone && everConnected_ && scripted_.lines.empty() && console_.lines.empty() &&
          held_.empty() && tracker_.AllDone()) {
        break;
      }
      if (client_ >= 0 && options_.keepaliveMs > 0 && now >= nextKeepalive_) {
        nextKeepalive_ = now + options_.keepaliveMs;
        Outgoing keepalive;
        keepalive.shown = "{\"id\":0,\"type\":240}";
        keepalive.bytes = keepalive.shown + std::string(1, '\0');
        SendNow(keepalive);
      }
      Poll(PollTimeout(now));
    }
    if (client_ >= 0) Drop("closed by stormbell-sim at exit");
    return Finish();
  }

 private:
  std::int64_t Now() const { return SteadyMs() - startMs_; }

  void Print(const std::string& text) {
    std::printf("[%9.3f] %s\n", static_cast<double>(Now()) / 1000.0, text.c_str());
    std::fflush(stdout);
  }

  bool Listen() {
    listen_ = platform::ListenLoopback(options_.port);
    if (listen_ == platform::kInvalidSocket) {
      std::fprintf(stderr,
                   "stormbell-sim: cannot listen on 127.0.0.1:%d: %s\n"
                   "  Is Stormbell or another stormbell-sim listening there? Close it, or choose another port\n"
                   "  with --port N and give the bridge the same one (Port=N in Stormbell.ini).\n",
                   options_.port, SocketError().c_str());
      return false;
    }
    Print("listening on 127.0.0.1:" + std::to_string(platform::BoundPort(listen_)));
    if (options_.console) platform::StartStandardInput();
    return true;
  }

  std::int64_t PollTimeout(std::int64_t now) const {
    std::int64_t wake = now + 100;
    auto earlier = [&](std::int64_t at) {
      if (at > now) wake = std::min(wake, at);
    };
    if (!console_.lines.empty()) earlier(console_.resumeAt);
    if (everConnected_ && !scripted_.lines.empty()) earlier(scripted_.resumeAt);
    if (client_ >= 0 && options_.keepaliveMs > 0) earlier(nextKeepalive_);
    if (options_.exitAfterMs > 0) earlier(options_.exitAfterMs);
    return std::max<std::int64_t>(0, wake - now);
  }

  void Poll(std::int64_t timeoutMs) {
    const platform::SocketHandle polled = client_;
    platform::InputReady ready =
        platform::WaitForInput(listen_, client_, stdinOpen_, static_cast<std::uint32_t>(timeoutMs));
    if (ready.listener) Accept();
    if (ready.console) ReadConsole();
    // Not when a new connection has just replaced the one that was ready.
    if (ready.client && client_ >= 0 && client_ == polled) ReadBridge();
  }

  void Accept() {
    platform::SocketHandle fd = platform::AcceptConnection(listen_);
    if (fd == platform::kInvalidSocket) return;
    if (client_ >= 0) Drop("replaced by a new connection");
    client_ = fd;
    ++connections_;
    everConnected_ = true;
    framer_.Reset();
    nextKeepalive_ = Now() + options_.keepaliveMs;
    Print("bridge connected (connection " + std::to_string(connections_) + ")");
    std::vector<Outgoing> held;
    held.swap(held_);
    for (const Outgoing& o : held) {
      if (client_ < 0) {
        held_.push_back(o);
      } else {
        SendNow(o);
      }
    }
  }

  void Drop(const std::string& why) {
    if (client_ < 0) return;
    platform::CloseSocket(client_);
    client_ = platform::kInvalidSocket;
    gameState_ = 0;
    Print("bridge disconnected (" + why + ")");
    if (!framer_.Partial().empty()) {
      ++framingErrors_;
      Print("framing error: " + std::to_string(framer_.Partial().size()) +
            " bytes without their 0x00 terminator when the connection ended: " + sim::Printable(framer_.Partial()));
    }
    framer_.Reset();
  }

  void ReadBridge() {
    char buffer[65536];
    long long n = platform::ReceiveSome(client_, buffer, sizeof buffer);
    if (n == 0) {
      Drop("closed by the bridge");
      return;
    }
    if (n < 0) {
      const int error = platform::LastSocketError();
      if (error == platform::kSocketTimedOut || error == platform::kSocketWouldBlock) return;
      Drop("receive failed: " + SocketError());
      return;
    }
    for (const std::string& message : framer_.Feed(buffer, static_cast<std::size_t>(n))) {
      ++received_;
      Print("recv " + sim::Printable(message));
      sim::JsonValue value;
      std::string problem = sim::CheckMessage(message, value);
      if (!problem.empty()) {
        ++framingErrors_;
        Print("framing error: " + problem);
        continue;
      }
      NoteGameState(value);
      for (const std::string& line : tracker_.Received(value, Now())) Print(line);
    }
  }

  void ReadConsole() {
    char buffer[4096];
    long long n = platform::ReadStandardInput(buffer, sizeof buffer);
    if (n < 0) return;
    if (n <= 0) {
      if (!stdinBuffer_.empty()) console_.lines.push_back(stdinBuffer_);
      stdinBuffer_.clear();
      stdinOpen_ = false;
      return;
    }
    stdinBuffer_.append(buffer, static_cast<std::size_t>(n));
    for (std::size_t nl = stdinBuffer_.find('\n'); nl != std::string::npos; nl = stdinBuffer_.find('\n')) {
      console_.lines.push_back(stdinBuffer_.substr(0, nl));
      stdinBuffer_.erase(0, nl + 1);
    }
  }

  void RunDue(CommandQueue& queue, std::int64_t now) {
    if (queue.untilReady) {
      if (gameState_ == kReady) {
        queue.untilReady = false;
        queue.resumeAt = now;
        Print("game Ready: going on");
      } else if (now >= queue.resumeAt) {
        queue.untilReady = false;
        Print("wait-ready: the game was not Ready in time; going on");
      } else {
        return;
      }
    }
    while (!quit_ && !queue.lines.empty() && now >= queue.resumeAt && !queue.untilReady) {
      std::string line = Trim(queue.lines.front());
      queue.lines.pop_front();
      if (line.empty() || line[0] == '#') continue;
      Execute(line, queue, now);
    }
  }

  void Execute(const std::string& line, CommandQueue& queue, std::int64_t now) {
    std::string error;
    auto action = reader_.Parse(line, error);
    if (!action) {
      Print("error: " + error);
      return;
    }
    switch (action->kind) {
      case Action::Kind::Send:
        if (client_ >= 0) {
          SendNow(action->outgoing);
        } else {
          held_.push_back(action->outgoing);
          Print("held " + action->outgoing.shown + " (no bridge connected yet)");
        }
        break;
      case Action::Kind::Wait:
        queue.resumeAt = now + action->waitMs;
        break;
      case Action::Kind::WaitReady:
        if (gameState_ != kReady) {
          queue.untilReady = true;
          queue.resumeAt = now + action->waitMs;
          Print("waiting for the game to be Ready");
        }
        break;
      case Action::Kind::Close:
        if (client_ >= 0) {
          Drop("closed by stormbell-sim");
        } else {
          Print("error: no bridge connected");
        }
        break;
      case Action::Kind::Status:
        Print(StatusLine());
        for (const std::string& waiting : tracker_.Waiting()) Print(waiting);
        break;
      case Action::Kind::Help:
        std::fputs(sim::CommandHelp().c_str(), stdout);
        std::fflush(stdout);
        break;
      case Action::Kind::Quit:
        quit_ = true;
        break;
    }
  }

  void SendNow(const Outgoing& outgoing) {
    tracker_.Sent(outgoing, Now());
    const char* data = outgoing.bytes.data();
    std::size_t left = outgoing.bytes.size();
    while (left > 0) {
      long long n = platform::SendOnce(client_, data, left);
      if (n <= 0) {
        Print("error: could not send " + outgoing.shown);
        Drop("send failed: " + SocketError());
        return;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    Print("sent " + outgoing.shown);
  }

  // The game state of each update (type 253) the bridge sends: on every new
  // link and whenever it changes.
  void NoteGameState(const sim::JsonValue& message) {
    const sim::JsonValue* type = message.Find("type");
    const sim::JsonValue* state = message.Find("state");
    if (type == nullptr || state == nullptr || type->AsInteger() != 253) return;
    if (auto value = state->AsInteger()) gameState_ = *value;
  }

  std::string StatusLine() const {
    std::size_t effects = 0;
    for (const auto& r : tracker_.Requests()) {
      if (r.kind == sim::RequestKind::Start || r.kind == sim::RequestKind::Stop) ++effects;
    }
    return "status: connections=" + std::to_string(connections_) + " received=" + std::to_string(received_) +
           " effect-requests=" + std::to_string(effects) +
           " unanswered=" + std::to_string(tracker_.Unanswered().size()) +
           " answered-twice=" + std::to_string(tracker_.AnsweredTwice().size()) +
           " unexpected=" + std::to_string(tracker_.Unexpected()) + " framing-errors=" + std::to_string(framingErrors_);
  }

  static std::string IdList(const std::vector<std::uint32_t>& ids) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i ? "," : "") + std::to_string(ids[i]);
    return out + "]";
  }

  std::string SummaryJson() const {
    std::string out = "{\"connections\":" + std::to_string(connections_) + ",\"received\":" + std::to_string(received_) +
                      ",\"framingErrors\":" + std::to_string(framingErrors_) +
                      ",\"unexpected\":" + std::to_string(tracker_.Unexpected()) +
                      ",\"unanswered\":" + IdList(tracker_.Unanswered()) +
                      ",\"answeredTwice\":" + IdList(tracker_.AnsweredTwice()) +
                      ",\"stillRunning\":" + IdList(tracker_.StillRunning()) + ",\"requests\":[";
    bool first = true;
    for (const auto& r : tracker_.Requests()) {
      if (!first) out += ",";
      first = false;
      out += "{\"id\":" + std::to_string(r.id) + ",\"kind\":\"" + sim::KindName(r.kind) + "\"";
      if (!r.code.empty()) out += ",\"code\":" + sim::JsonQuote(r.code);
      out += ",\"answers\":" + std::to_string(r.answers + r.duplicates);
      if (r.answers > 0) {
        if (r.kind != sim::RequestKind::Ping) {
          out += std::string(r.kind == sim::RequestKind::State ? ",\"state\":" : ",\"status\":") + std::to_string(r.status);
        }
        out += ",\"latencyMs\":" + std::to_string(r.latencyMs);
      }
      out += ",\"reports\":[";
      for (std::size_t i = 0; i < r.reports.size(); ++i) out += (i ? "," : "") + std::to_string(r.reports[i]);
      out += "]}";
    }
    return out + "]}";
  }

  int Finish() {
    Print("summary: " + StatusLine().substr(std::string("status: ").size()));
    auto unanswered = tracker_.Unanswered();
    auto twice = tracker_.AnsweredTwice();
    auto running = tracker_.StillRunning();
    if (!unanswered.empty()) Print("unanswered ids: " + IdList(unanswered));
    if (!twice.empty()) Print("ids answered more than once: " + IdList(twice));
    if (!running.empty()) Print("timed effects without an end: " + IdList(running));
    if (options_.json) {
      std::printf("%s\n", SummaryJson().c_str());
      std::fflush(stdout);
    }
    if (framingErrors_ > 0) return 1;
    if (options_.expectAllAnswered && (!unanswered.empty() || !twice.empty() || !running.empty())) return 1;
    return 0;
  }

  sim::Options options_;
  std::int64_t startMs_;
  platform::SocketHandle listen_ = platform::kInvalidSocket;
  platform::SocketHandle client_ = platform::kInvalidSocket;
  int connections_ = 0;
  bool everConnected_ = false;
  bool quit_ = false;
  bool stdinOpen_ = false;
  std::string stdinBuffer_;
  CommandQueue console_;
  CommandQueue scripted_;
  std::vector<Outgoing> held_;
  static constexpr std::int64_t kReady = 1;
  std::int64_t gameState_ = 0;  // the last one the bridge reported on this link; 0: none yet
  std::int64_t nextKeepalive_ = 0;
  int received_ = 0;
  int framingErrors_ = 0;
  sim::InboundFramer framer_;
  sim::Tracker tracker_;
  sim::CommandReader reader_;
};

// The command-line commands, then the script's lines; each checked before the start.
bool CollectCommands(const sim::Options& options, std::vector<std::string>& commands) {
  sim::CommandReader scratch;
  std::string error;
  for (const std::string& request : options.requests) {
    if (!scratch.Parse(request, error)) {
      std::fprintf(stderr, "stormbell-sim: command '%s': %s\n", request.c_str(), error.c_str());
      return false;
    }
    commands.push_back(request);
  }
  if (options.script.empty()) return true;
  std::ifstream in(options.script);
  if (!in) {
    std::fprintf(stderr, "stormbell-sim: cannot read the script '%s': %s\n", options.script.c_str(),
                 std::strerror(errno));
    return false;
  }
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::string command = Trim(line);
    if (command.empty() || command[0] == '#') continue;
    if (!scratch.Parse(command, error)) {
      std::fprintf(stderr, "stormbell-sim: %s:%d: %s\n", options.script.c_str(), number, error.c_str());
      return false;
    }
    commands.push_back(command);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = sim::ParseOptions(args, error);
  if (!options) {
    std::fprintf(stderr, "stormbell-sim: %s (try --help)\n", error.c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(sim::Usage().c_str(), stdout);
    return 0;
  }
  std::vector<std::string> commands;
  if (!CollectCommands(*options, commands)) return 2;

  platform::WatchStopRequests();
  platform::SocketLibraryStartup();

  Sim sim(*options);
  return sim.Run(std::move(commands));
}
