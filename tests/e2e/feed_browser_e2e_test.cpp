// The stream's page in a real browser (headless chromium) against the linux
// testbed's bridge: a timed effect started over the link shows with its viewer
// and a falling countdown, a loading screen marks it paused, its end removes
// it, and a viewer's name that is markup shows as text and runs nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/browser_page.hpp"
#include "support/child_process.hpp"
#include "support/service_port.hpp"
#include "support/stormbell_sim_run.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"

namespace {

using namespace std::chrono_literals;
using testing_support::Build;
using testing_support::ChildProcess;
using testing_support::StormbellSimRun;
using testing_support::TestbedRun;

std::string Chromium() {
  for (const char* path : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
    if (std::filesystem::exists(path)) return path;
  }
  return "";
}

// The page's document as the browser has built it timeoutMs after its start.
class PageDump {
 public:
  PageDump(const std::string& url, int timeoutMs) {
    started_ = process_.Start({Chromium(), "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                               "--user-data-dir=" + profile_.str(), "--timeout=" + std::to_string(timeoutMs),
                               "--dump-dom", url},
                              profile_.str(), {}, (profile_.path() / "stderr.txt").string());
  }
  std::string Document() {
    std::string document;
    if (!started_) return document;
    while (auto line = process_.ReadLine(30s)) document += *line + "\n";
    (void)process_.Wait(10s);
    return document;
  }

 private:
  testing_support::TempDir profile_;
  ChildProcess process_;
  bool started_ = false;
};

// The running effects' part of a document.
std::string Running(const std::string& document) {
  const std::size_t from = document.find("<div id=\"running\">");
  const std::size_t to = document.find("<div id=\"recent\">");
  if (from == std::string::npos || to == std::string::npos || to < from) return "";
  return document.substr(from, to - from);
}

TEST(LinuxFeedBrowserE2E, AnEffectShowsPausesAndGoesAndANameStaysText) {
  if (Chromium().empty()) GTEST_SKIP() << "no chromium (scripts/test installs it)";
  const int port = testing_support::FreeLoopbackPort();
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  StormbellSimRun sim;
  ASSERT_TRUE(sim.Start()) << sim.Stderr();
  TestbedRun game(Build::Linux);
  game.AddFile("Stormbell.ini", "Feed=1\nFeedPort=" + std::to_string(port) + "\n");
  ASSERT_TRUE(game.Start()) << game.Stderr();
  ASSERT_TRUE(sim.WaitReady(40s)) << sim.Transcript();

  // A browser's dump of the document comes at the page's load: the page shows
  // the picture it was served with at once, and what comes later through the
  // event stream (how fast that is, is measured over the stream itself).
  const std::string hostile = R"(<img src=x onerror=\"document.title='owned'\">)";
  const auto id = sim.Request("start invulnerable --duration 15000 --viewer \"" + hostile + "\"");
  ASSERT_TRUE(id);
  ASSERT_TRUE(sim.WaitFor("answer id=" + std::to_string(*id) + " status=0", 10s)) << sim.Transcript();
  std::this_thread::sleep_for(1500ms);
  PageDump open(url, 3000);
  const std::string shown = open.Document();
  const std::string running = Running(shown);
  EXPECT_NE(running.find("<bdi class=\"label\">Invincibility</bdi>"), std::string::npos) << shown;
  // The name as text, cut after 25 characters.
  EXPECT_NE(running.find(R"(<bdi class="viewer">&lt;img src=x onerror="docu…</bdi>)"), std::string::npos) << shown;
  EXPECT_EQ(running.find("<img"), std::string::npos) << "no element from the name: " << shown;
  EXPECT_NE(shown.find("<title>Stormbell effects</title>"), std::string::npos) << "the title is unchanged: " << shown;
  EXPECT_EQ(shown.find("owned</title>"), std::string::npos) << shown;
  // A countdown that falls: less than the 15 s it started with, and a bar under 100 %.
  EXPECT_NE(running.find("<span class=\"time\">0:1"), std::string::npos) << shown;
  EXPECT_EQ(running.find("width: 100%"), std::string::npos) << shown;

  // A loading screen: marked paused.
  ASSERT_EQ(game.Command("load 3000"), "ok");
  ASSERT_TRUE(sim.WaitFor("report id=" + std::to_string(*id) + " status=6", 10s)) << sim.Transcript();
  PageDump loading(url, 1500);
  EXPECT_NE(Running(loading.Document()).find("class=\"box effect paused\""), std::string::npos);

  // Its end removes it.
  ASSERT_TRUE(sim.WaitFor("report id=" + std::to_string(*id) + " status=8", 30s)) << sim.Transcript();
  PageDump ended(url, 1500);
  const std::string after = ended.Document();
  EXPECT_NE(after.find("<div id=\"running\"></div>"), std::string::npos) << after;

  EXPECT_EQ(game.Quit(), 0);
  EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();
}

// The page heals: open while the bridge is unloaded and loaded again (the
// feed refusing it meanwhile), it says "feed lost" and that the bridge
// stopped, with no effects, and within 5 s of the feed's return it shows the
// game again, all by itself.
TEST(LinuxFeedBrowserE2E, ThePageSaysFeedLostAndComesBackAfterAnUnloadAndReload) {
  if (Chromium().empty()) GTEST_SKIP() << "no chromium (scripts/test installs it)";
  const int port = testing_support::FreeLoopbackPort();
  StormbellSimRun sim;
  ASSERT_TRUE(sim.Start()) << sim.Stderr();
  TestbedRun game(Build::Linux);
  game.AddFile("Stormbell.ini", "Feed=1\nFeedPort=" + std::to_string(port) + "\n");
  ASSERT_TRUE(game.Start()) << game.Stderr();
  ASSERT_TRUE(sim.WaitReady(40s)) << sim.Transcript();
  const auto id = sim.Request("start invulnerable --duration 60000 --viewer Eve");
  ASSERT_TRUE(id);
  ASSERT_TRUE(sim.WaitFor("answer id=" + std::to_string(*id) + " status=0", 10s)) << sim.Transcript();

  testing_support::BrowserPage page;
  ASSERT_TRUE(page.Open(Chromium(), "http://127.0.0.1:" + std::to_string(port) + "/"));
  // What the page shows: the body's class, the status line, the effects shown.
  const std::string shows =
      "document.body.className + '|' + document.getElementById('statustext').textContent + '|' + "
      "Array.from(document.querySelectorAll('.effect')).filter(e => e.offsetParent !== null).length";
  auto waitFor = [&](const std::string& what, std::chrono::milliseconds timeout) {
    std::string seen;
    for (const auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
      seen = page.Evaluate(shows).value_or("");
      if (seen.find(what) != std::string::npos) return seen;
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "never " << what << ", last: " << seen;
    return seen;
  };
  waitFor("|1", 15s);  // the running effect

  ASSERT_EQ(game.Command("bridge unload"), "ok");
  const std::string gone = waitFor("lost|feed lost", 8s);
  EXPECT_NE(gone.find("bridge stopped"), std::string::npos) << "the unload's last picture came: " << gone;
  EXPECT_NE(gone.find("|0"), std::string::npos) << "no effect left on the page: " << gone;
  std::this_thread::sleep_for(2s);  // refused meanwhile

  ASSERT_EQ(game.Command("bridge load"), "ok");
  ASSERT_TRUE(game.WaitForLog("feed: serving", 10s)) << game.Log();  // the new start's log
  const auto back = std::chrono::steady_clock::now();
  const std::string shown = waitFor("|Stormbell", 5s);
  EXPECT_EQ(shown.find("lost"), std::string::npos) << shown;
  EXPECT_LT(std::chrono::steady_clock::now() - back, 5s);

  EXPECT_EQ(game.Quit(), 0);
  EXPECT_EQ(sim.Quit(), 0) << sim.Transcript();
}

}  // namespace
