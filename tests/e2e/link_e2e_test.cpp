// The service link over real TCP: the testbed with the bridge (linux build, or
// the windows build under Wine) and stormbell-sim (the linux build, and the
// windows build under Wine against the windows game).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/fake_service.hpp"
#include "support/service_port.hpp"
#include "support/stormbell_sim_run.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::CountOf;
using testing_support::StormbellSimRun;
using testing_support::TestbedRun;

using Clock = std::chrono::steady_clock;

// The dash of this line is U+2014, written in UTF-8.
std::string Disconnected(const std::string& reason) {
  return "[Stormbell] TCP disconnected (" + reason + ") \xE2\x80\x94 will retry";
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Resident memory of a process in KiB (VmRSS), 0 when it cannot be read.
long ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// The time stamp ("[   12.345] ...", seconds) of the sim's first line that holds key, or -1.
double StampOf(const std::string& transcript, const std::string& key) {
  std::size_t at = transcript.find(key);
  if (at == std::string::npos) return -1;
  std::size_t open = transcript.rfind('[', at);
  return open == std::string::npos ? -1 : std::strtod(transcript.c_str() + open + 1, nullptr);
}

class LinkE2E : public ::testing::TestWithParam<testing_support::SessionBuilds> {
 protected:
  // The sim listening, the game started and linked to it.
  void StartLinked(const std::vector<std::string>& simArgs = {}) {
    ASSERT_TRUE(sim.Start(simArgs)) << sim.Stderr();
    ASSERT_TRUE(game.Start()) << game.Stderr();
    ASSERT_TRUE(sim.WaitConnected(40s)) << sim.Transcript() << game.Log();
  }

  StormbellSimRun sim{GetParam().sim};
  TestbedRun game{GetParam().game};
};

TEST_P(LinkE2E, AnswersGoOutInTheirExactBytes) {
  ASSERT_NO_FATAL_FAILURE(StartLinked({"--expect-all-answered"}));
  // The first game update once the link is up.
  EXPECT_EQ(sim.WaitForMessage("{\"id\":0,\"type\":253", 5s), R"({"id":0,"type":253,"state":0})");

  sim.Send(R"(raw {"id":7,"type":240})");
  EXPECT_EQ(sim.WaitForMessage("{\"id\":7,", 5s), R"({"id":7,"type":241,"status":0})");
  ASSERT_EQ(sim.Request("state --id 12"), 12u);
  EXPECT_EQ(sim.WaitForMessage("{\"id\":12,", 5s), R"({"id":12,"type":253,"state":0})");

  // Malformed and unsupported messages, one of them sharing its read with a
  // good request: no answers (but one with an id, whose code is not UTF-8: it
  // is told so), and the link stays.
  sim.Send("raw hello");
  sim.Send(R"(raw {"id":3,"type":7})");
  sim.Send(R"(raw {"id":-1,"type":1,"code":"x"})");
  sim.Send(R"(bytes {"id":4,"type":1,"code":"\xff"}\0{"id":5,"type":1,"code":"hp1"}\0)");
  EXPECT_EQ(sim.WaitForMessage("{\"id\":4,", 5s), R"({"id":4, "status":1,"message":"code: not UTF-8"})");
  EXPECT_EQ(sim.WaitForMessage("{\"id\":5,", 5s), R"({"id":5, "status":3,"message":"effect could not be applied"})");

  auto start = sim.Request("start invincible --viewer ann --duration 10000");
  ASSERT_TRUE(start);
  const std::string id = std::to_string(*start);
  EXPECT_EQ(sim.WaitForMessage("{\"id\":" + id + ",", 5s),
            "{\"id\":" + id + ", \"status\":3,\"message\":\"effect could not be applied\"}");
  ASSERT_TRUE(sim.Request("stop " + id));
  EXPECT_EQ(sim.WaitForMessage("{\"id\":" + id + ",", 5s, 2), "{\"id\":" + id + ", \"status\":0}");

  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(sim.Count("recv {\"id\":3,"), 0u);
  EXPECT_EQ(sim.Count("recv {\"id\":4,"), 1u);
  EXPECT_EQ(sim.Count("framing error"), 0u) << sim.Transcript();
  EXPECT_EQ(sim.Count("bridge connected"), 1u) << sim.Transcript();
  std::string log = game.Log();
  EXPECT_EQ(log.find("TCP disconnected"), std::string::npos) << log;
  EXPECT_EQ(log.find("Run error"), std::string::npos) << log;
  EXPECT_NE(log.find("[VERB] [Stormbell] Skipped TCP message (unsupported request type): {\"id\":3,\"type\":7}\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(game.Quit(), 0);
  EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();
}

// Requests whose text is not UTF-8, each with a good id: each is answered
// once, at once, with status 1 and the field at fault, whatever the log says.
TEST_P(LinkE2E, RequestsWithBadTextAreEachAnsweredOnceAtOnce) {
  game.AddFile("Stormbell.ini", "LogTcpMessages=0\n");
  ASSERT_NO_FATAL_FAILURE(StartLinked({"--expect-all-answered"}));
  const std::vector<std::pair<std::string, std::string>> requests = {
      {R"({"id":31,"type":1,"code":"hp1","viewer":")" "\xC0\xAF" R"("})", "viewer"},       // overlong
      {R"({"id":32,"type":1,"code":"hp)" "\xED\xA0\x80" R"("})", "code"},                 // a surrogate
      {R"({"id":33,"type":1,"code":"colorstore","parameters":[")" "\xFF" R"("]})", "parameters"},
      {R"({"id":34,"type":2,"code":"hp1","viewers":[{"name":")" "\xE2\x82" R"("}]})", "viewer"},  // cut short
  };
  for (const auto& [request, field] : requests) {
    const std::string id = request.substr(6, 2);
    const auto sentAt = Clock::now();
    ASSERT_TRUE(sim.Send("raw " + request));
    EXPECT_EQ(sim.WaitForMessage("{\"id\":" + id + ",", 2s),
              "{\"id\":" + id + ", \"status\":1,\"message\":\"" + field + ": not UTF-8\"}")
        << sim.Transcript();
    EXPECT_LT(Seconds(Clock::now() - sentAt), 2.0);
  }
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();  // each one answered, none twice
  EXPECT_EQ(game.Quit(), 0);
}

TEST_P(LinkE2E, A64MiBMessageIsSkippedAndAPingRightAfterItIsAnsweredAtOnce) {
  ASSERT_NO_FATAL_FAILURE(StartLinked());
  ASSERT_TRUE(sim.WaitForMessage("{\"id\":0,\"type\":253", 5s));
  ASSERT_TRUE(sim.Request("ping --id 76"));
  ASSERT_TRUE(sim.WaitForMessage("{\"id\":76,", 5s));
  const long before = ResidentKiB(game.Pid());

  sim.Send("flood 67108864");  // one object, no terminator; the sim sends it whole before the next line
  ASSERT_TRUE(sim.Request("ping --id 77", 120s));
  ASSERT_TRUE(sim.WaitForMessage("{\"id\":77,", 10s)) << sim.Transcript();
  // From the sim's time stamps: the ping leaving it, its reply arriving.
  const std::string transcript = sim.Transcript();
  const double sentAt = StampOf(transcript, "] sent {\"id\":77,");
  const double repliedAt = StampOf(transcript, "] recv {\"id\":77,");
  const long latencyMs = sentAt < 0 || repliedAt < 0 ? -1 : std::lround((repliedAt - sentAt) * 1000);
  EXPECT_GE(latencyMs, 0) << sim.Transcript();
  EXPECT_LT(latencyMs, 1000) << "the ping waited behind the long message";

  ASSERT_TRUE(game.WaitForLog("[Stormbell] message over 1 MiB skipped", 5s));
  std::this_thread::sleep_for(300ms);
  const long after = ResidentKiB(game.Pid());
  std::cout << "ping after 64 MiB answered in " << latencyMs << " ms; resident KiB before " << before << ", after "
            << after << "\n";
  if (before > 0 && after > 0) {
    EXPECT_LT(after - before, 8 * 1024) << "KiB resident before " << before << ", after " << after;
  }
  EXPECT_EQ(CountOf(game.Log(), "[Stormbell] message over 1 MiB skipped"), 1u);
  EXPECT_EQ(game.Log().find("TCP disconnected"), std::string::npos) << game.Log();
  EXPECT_EQ(sim.Count("bridge connected"), 1u) << sim.Transcript();
  EXPECT_EQ(game.Quit(), 0);
  (void)sim.Quit();
}

TEST_P(LinkE2E, TheSimEndsWhenDoneAfterTwoStateRequestsBackToBack) {
  // The bridge answers both with one game update when they meet in one cycle.
  ASSERT_NO_FATAL_FAILURE(StartLinked({"--exit-when-done", "--expect-all-answered", "state", "state"}));
  EXPECT_EQ(sim.WaitExit(10s), 0) << sim.Transcript();
  EXPECT_EQ(game.Quit(), 0);
}

TEST_P(LinkE2E, BridgeIsBackWithinACycleOrTwoWhenTheServiceDropsIt) {
  ASSERT_NO_FATAL_FAILURE(StartLinked());
  sim.Send("close");
  auto dropped = sim.WaitFor("bridge disconnected (closed by stormbell-sim)", 5s);
  auto back = sim.WaitFor("bridge connected (connection 2)", 5s);
  ASSERT_TRUE(dropped && back) << sim.Transcript();
  EXPECT_LT(StormbellSimRun::TimeOf(*back) - StormbellSimRun::TimeOf(*dropped), 1.0) << sim.Transcript();
  ASSERT_TRUE(game.WaitForLog(Disconnected("connection closed"), 5s)) << game.Log();
  // The new link learns the game's state unasked, as the first one did.
  const double backAt = StormbellSimRun::TimeOf(*back);
  std::optional<double> stateAt;
  for (std::size_t k = 1; !stateAt && k < 100; ++k) {
    auto update = sim.WaitFor("] recv {\"id\":0,\"type\":253,", 3s, k);
    if (!update) break;
    if (StormbellSimRun::TimeOf(*update) >= backAt) stateAt = StormbellSimRun::TimeOf(*update);
  }
  ASSERT_TRUE(stateAt) << sim.Transcript();
  EXPECT_LT(*stateAt - backAt, 2.0) << sim.Transcript();
  // The new link carries requests as the first did.
  auto id = sim.Request("start hp1");
  ASSERT_TRUE(id);
  EXPECT_TRUE(sim.WaitForMessage("{\"id\":" + std::to_string(*id) + ", \"status\":3", 5s));
  EXPECT_EQ(game.Quit(), 0);
}

TEST_P(LinkE2E, AttemptsComeTwoSecondsApartWhileNothingListens) {
  game.AddFile("Stormbell.ini", "PackName=Test Pack\n");
  ASSERT_TRUE(game.Start());
  const std::string connecting = "[WARN] [Stormbell] Connecting to Stormbell...\n";
  const std::string failed = "[WARN] [Stormbell] TCP connect failed (is Stormbell running with Test Pack pack loaded?)\n";
  ASSERT_TRUE(game.WaitForLog(failed, 40s)) << game.Log();
  auto first = Clock::now();
  ASSERT_TRUE(game.WaitForLog(failed, 10s, 3)) << game.Log();
  double spacing = Seconds(Clock::now() - first) / 2;
  EXPECT_GT(spacing, 1.9);
  EXPECT_LT(spacing, 3.0);
  std::string log = game.Log();
  EXPECT_EQ(CountOf(log, connecting), CountOf(log, failed)) << log;

  // The service comes up: the bridge finds it at its next attempt.
  ASSERT_TRUE(sim.Start());
  EXPECT_TRUE(sim.WaitConnected(5s)) << game.Log();
  EXPECT_EQ(game.Quit(), 0);
}

TEST_P(LinkE2E, KeyF9ReconnectsWithoutTheBackOff) {
  ASSERT_NO_FATAL_FAILURE(StartLinked());
  // The overlay's thread polls the hotkeys once its window is up: a press that
  // comes sooner (a link made quickly, under Wine) goes unseen.
  auto deadline = Clock::now() + 15s;
  while (game.Command("overlay").rfind("ok visible=1", 0) != 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(game.Command("key F9"), "ok");
  auto back = sim.WaitFor("bridge connected (connection 2)", 5s);
  ASSERT_TRUE(back) << sim.Transcript() << game.Log();
  auto dropped = sim.WaitFor("bridge disconnected (closed by the bridge)", 1s);
  ASSERT_TRUE(dropped) << sim.Transcript();
  EXPECT_LT(StormbellSimRun::TimeOf(*back) - StormbellSimRun::TimeOf(*dropped), 1.0);
  ASSERT_TRUE(game.WaitForLog("[INFO] F9: forced reconnect requested\n", 5s));
  std::string log = game.Log();
  EXPECT_EQ(CountOf(log, "[WARN] " + Disconnected("F9 hotkey") + "\n"), 1u) << log;
  EXPECT_EQ(CountOf(log, "[Stormbell] Connecting to Stormbell..."), 2u) << log;
  EXPECT_EQ(log.find("TCP connect failed"), std::string::npos) << log;
  EXPECT_EQ(game.Quit(), 0);
}

// Real-time limits of 15 and 30 seconds; labelled slow.
class SlowLinkE2E : public LinkE2E {};

TEST_P(SlowLinkE2E, ASilentServiceLosesTheLinkAfter30Seconds) {
  ASSERT_NO_FATAL_FAILURE(StartLinked({"--keepalive", "0"}));
  auto linked = Clock::now();
  ASSERT_TRUE(game.WaitForLog(Disconnected("recv failed"), 45s)) << game.Log();
  double silent = Seconds(Clock::now() - linked);
  EXPECT_GT(silent, 29.0);
  EXPECT_LT(silent, 33.0);
  EXPECT_TRUE(sim.WaitConnected(5s, 2)) << sim.Transcript();
  EXPECT_EQ(game.Quit(), 0);
}

TEST_P(SlowLinkE2E, AStartLeftWaitingIsAnsweredOnceAfter15Seconds) {
  ASSERT_NO_FATAL_FAILURE(StartLinked({"--expect-all-answered"}));
  std::this_thread::sleep_for(500ms);  // the worker has seen the window
  ASSERT_EQ(game.Command("window hide"), "ok") << game.Stderr() << game.Log();
  ASSERT_TRUE(game.WaitForLog("game window gone; suspending all game access", 10s));
  auto id = sim.Request("start hp1");
  ASSERT_TRUE(id);
  const std::string prefix = "{\"id\":" + std::to_string(*id) + ",";
  auto answer = sim.WaitForMessage(prefix, 20s);
  EXPECT_EQ(answer, "{\"id\":" + std::to_string(*id) + ", \"status\":1}");
  auto latency = sim.WaitFor("answer id=" + std::to_string(*id) + " status=1 latency=", 1s);
  ASSERT_TRUE(latency);
  long ms = std::stol(latency->substr(latency->find("latency=") + 8));
  EXPECT_GT(ms, 15000);
  EXPECT_LT(ms, 16000);
  // Back in the game, nothing answers it a second time.
  EXPECT_EQ(game.Command("window show"), "ok");
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(sim.Count("recv " + prefix), 1u) << sim.Transcript();
  EXPECT_EQ(game.Quit(), 0);
  EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();
}

// 2000 stops with 64 KiB viewer names while the game window is gone (the
// worker takes nothing): the bridge keeps at most its queue's bound (1024
// requests, 16 MiB), answers the rest at once with "busy", and once the window
// is back every request has exactly one answer. The app here is a bare socket
// on the bridge's port that reads while it sends.
TEST(LinuxLinkFloodE2E, AFloodOfStopsWhileTheWindowIsGoneIsBoundedAndEachIsAnsweredOnce) {
  testing_support::FakeService app(testing_support::TestServicePort());
  ASSERT_TRUE(app.Listening());
  TestbedRun game(Build::Linux);
  ASSERT_TRUE(game.Start()) << game.Stderr();
  ASSERT_TRUE(app.Accept(40s)) << game.Log();
  std::this_thread::sleep_for(500ms);  // the worker has seen the window
  ASSERT_EQ(game.Command("window hide"), "ok");
  ASSERT_TRUE(game.WaitForLog("game window gone; suspending all game access", 10s));
  const long before = ResidentKiB(game.Pid());

  constexpr int kRequests = 2000;
  const std::string viewer(64 * 1024, 'v');
  std::atomic<bool> allSent{false};
  std::thread sender([&] {
    for (int id = 1; id <= kRequests; ++id) {
      std::string stop = R"({"id":)" + std::to_string(id) + R"(,"type":2,"code":"hp1","viewer":")" + viewer + "\"}";
      stop.push_back('\0');
      if (!app.Send(stop)) break;
    }
    allSent.store(true);
  });
  std::map<int, int> answers;
  int busy = 0;
  // Reads until everything is sent and nothing more comes for a while.
  auto take = [&](std::chrono::milliseconds quiet) {
    for (;;) {
      const std::vector<std::string> messages = app.ReadMessages(kRequests, quiet);
      for (const std::string& message : messages) {
        if (message.find("\"status\":") == std::string::npos) continue;  // game updates
        ++answers[std::atoi(message.c_str() + 6)];
        if (message.find(R"("message":"busy")") != std::string::npos) ++busy;
      }
      if (messages.empty() && allSent.load()) return;
    }
  };
  take(500ms);
  sender.join();
  std::this_thread::sleep_for(300ms);
  const long during = ResidentKiB(game.Pid());
  std::cout << "resident KiB before " << before << ", with the queue full " << during << "; busy " << busy << "\n";
  // At most the queue's 1024 wait: every other request is answered while the
  // window is gone, "busy" at once, or by the expiry where a slow machine (or
  // a sanitizer) lets one wait 15 s.
  EXPECT_GE(static_cast<int>(answers.size()), kRequests - 1024) << busy << " of them busy";
  EXPECT_GT(busy, 0);
  // Under the sanitizers freed memory waits before it is used again (and
  // ThreadSanitizer adds shadow memory in proportion), so the resident size says
  // nothing about the queue's bound there.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (before > 0 && during > 0) {
    EXPECT_LT(during - before, 24 * 1024) << "KiB resident before " << before << ", with the queue full " << during;
  }
#endif

  ASSERT_EQ(game.Command("window show"), "ok");
  take(1s);
  EXPECT_EQ(static_cast<int>(answers.size()), kRequests);
  for (const auto& [id, count] : answers) EXPECT_EQ(count, 1) << "id " << id;
  EXPECT_EQ(game.Log().find("TCP disconnected"), std::string::npos) << game.Log();
  EXPECT_EQ(game.Quit(), 0);
}

auto SessionNames = [](const auto& p) { return testing_support::SessionName(p.param); };
INSTANTIATE_TEST_SUITE_P(, LinkE2E, ::testing::ValuesIn(testing_support::AvailableSessions()), SessionNames);
INSTANTIATE_TEST_SUITE_P(, SlowLinkE2E, ::testing::ValuesIn(testing_support::LinuxSimSessions()), SessionNames);

}  // namespace
