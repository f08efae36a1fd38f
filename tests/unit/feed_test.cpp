// The stream's feed: request heads, the board's events, and the server's
// answers and bounds over real sockets on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "feed/feed_board.hpp"
#include "feed/feed_server.hpp"
#include "feed/http_request.hpp"
#include "platform/threads.hpp"
#include "support/http_client.hpp"

namespace {

using namespace std::chrono_literals;
using feed::HttpHeadReader;
using State = HttpHeadReader::State;

// Feeds complete, partial and broken heads to the reader and compares its state and, for complete
// ones, the parsed fields. Refusals must come from the reader itself, so it is tested here without
// a socket.
TEST(FeedHttpHead, RequestHeads) {
  struct Case {
    const char* what;
    std::string bytes;
    State state;
    std::string method, target, host;
    int hosts = 0;
  };
  // The size limit counts the whole head. In the two long cases the request line with its line end
  // takes 16 bytes, "X: " 3 and the closing line ends 4, together 23; 8192 - 23 letters thus make
  // exactly 8192 bytes, which is allowed, and one more is too large. With two Host headers the
  // last value is kept and the count says 2, so that the server can refuse them.
  const Case cases[] = {
      {"a page", "GET / HTTP/1.1\r\nHost: 127.0.0.1:33945\r\nAccept: */*\r\n\r\n", State::Complete, "GET", "/",
       "127.0.0.1:33945", 1},
      {"bare line feeds, HTTP/1.0, a query", "GET /?recent=0 HTTP/1.0\nhOsT:  localhost:1 \n\n", State::Complete, "GET",
       "/?recent=0", "localhost:1", 1},
      {"two hosts", "GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", State::Complete, "GET", "/", "b", 2},
      {"no host", "POST /state HTTP/1.1\r\n\r\n", State::Complete, "POST", "/state", "", 0},
      {"not yet whole", "GET / HTTP/1.1\r\nHost: x\r\n", State::NeedMore},
      {"a target that is not a path", "GET http://x/ HTTP/1.1\r\n\r\n", State::Malformed},
      {"another protocol", "GET / HTTP/2.0\r\n\r\n", State::Malformed},
      {"a blank in the target", "GET /a b HTTP/1.1\r\n\r\n", State::Malformed},
      {"a tab in the target", "GET /a\t HTTP/1.1\r\n\r\n", State::Malformed},
      {"a folded header", "GET / HTTP/1.1\r\nHost: a\r\n  b\r\n\r\n", State::Malformed},
      {"a header without a colon", "GET / HTTP/1.1\r\nHost a\r\n\r\n", State::Malformed},
      {"a control byte in a value", "GET / HTTP/1.1\r\nHost: a\x01\r\n\r\n", State::Malformed},
      {"a method with a slash", "G/T / HTTP/1.1\r\n\r\n", State::Malformed},
      {"headers without end", "GET / HTTP/1.1\r\n" + std::string(9000, 'x'), State::TooLarge},
      {"a head of 8192 bytes", "GET / HTTP/1.1\r\nX: " + std::string(8192 - 23, 'a') + "\r\n\r\n",
       State::Complete, "GET", "/", ""},
      {"a head of 8193 bytes", "GET / HTTP/1.1\r\nX: " + std::string(8192 - 22, 'a') + "\r\n\r\n",
       State::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Whole, then a byte at a time: the same head.
    for (std::size_t step : {c.bytes.size(), std::size_t{1}}) {
      // A reader collects one head across calls, so each way of feeding needs its own.
      HttpHeadReader reader;
      State state = State::NeedMore;
      // Stops as soon as the reader has decided. With the full size as step there is a single
      // call; with 1 a line end is split between two calls, which must not change the result.
      for (std::size_t at = 0; at < c.bytes.size() && state == State::NeedMore; at += step) {
        state = reader.Feed(std::string_view(c.bytes).substr(at, step));
      }
      EXPECT_EQ(state, c.state);
      // The fields are only compared for a complete head.
      if (state != State::Complete) continue;
      EXPECT_EQ(reader.head().method, c.method);
      EXPECT_EQ(reader.head().target, c.target);
      EXPECT_EQ(reader.head().host, c.host);
      EXPECT_EQ(reader.head().hostCount, c.hosts);
    }
  }
  HttpHeadReader reader;
  ASSERT_EQ(reader.Feed("GET /events?recent=0&scale=2 HTTP/1.1\r\nHost: h\r\n\r\n"), State::Complete);
  // The question mark belongs to neither part.
  EXPECT_EQ(reader.head().Path(), "/events");
  EXPECT_EQ(reader.head().Query(), "recent=0&scale=2");
}

// One picture as the bridge would publish it; the defaults are a working link and a game that is
// ready.
feed::FeedView View(std::vector<feed::FeedEffect> running, bool linked = true, const char* game = "Ready") {
  return {std::move(running), linked, game};
}

// The event types in frames, in order.
std::vector<std::string> EventTypes(const std::string& frames) {
  std::vector<std::string> types;
  // "event: " is seven characters long, and the type runs from there to the end of the line.
  for (std::size_t at = frames.find("event: "); at != std::string::npos; at = frames.find("event: ", at + 1)) {
    types.push_back(frames.substr(at + 7, frames.find('\n', at) - at - 7));
  }
  return types;
}

// The board compares each published picture with the one before and turns the differences into
// events. Readers ask for what came after the last event they know.
TEST(FeedBoard, ChangesBecomeEventsInOrder) {
  feed::FeedBoard board;
  const feed::FeedEffect eve{5, "invulnerable", "Invincibility", "Eve", 8000, false};
  // The first picture gives "state" and the new effect "start". Pausing while the game starts
  // loading gives "pause" and "state", the way back "resume" and "state", the empty picture "end",
  // and the pushed line "recent". That makes the eight types expected below.
  board.Publish(View({}), 0);
  board.Publish(View({eve}), 100);
  board.Publish(View({{5, "invulnerable", "Invincibility", "Eve", 7900, false}}), 200);  // a tick: no event
  board.Publish(View({{5, "invulnerable", "Invincibility", "Eve", 7800, true}}, true, "Loading"), 300);
  board.Publish(View({{5, "invulnerable", "Invincibility", "Eve", 7800, false}}), 400);
  board.Publish(View({}), 500);
  board.PushRecent("end", "- Invincibility (Eve)", 500);
  std::string frames;
  // The return value is the number of the last event, from which a reader continues next time.
  EXPECT_EQ(board.EventsAfter(0, 500, frames), board.LastEvent());
  EXPECT_EQ(EventTypes(frames),
            (std::vector<std::string>{"state", "start", "pause", "state", "resume", "state", "end", "recent"}));
  std::string none;
  // A reader that is up to date gets nothing, not even a picture.
  board.EventsAfter(board.LastEvent(), 500, none);
  EXPECT_EQ(none, "");

  // The picture: time left counts down between pictures, except while paused.
  board.Publish(View({{7, "bighead", "Big Head", "Ann", 5000, false}, {8, "ohko", "One Hit KO", "Bo", 3000, true}}),
                1000);
  // The picture was published at 1000 and is asked for at 1400: 5000 - 400 = 4600 ms are left. The
  // paused effect keeps its 3000. The recent line dates from 500 and is 900 ms old.
  const std::string state = board.StateJson(1400);
  EXPECT_NE(state.find(R"({"id":7,"code":"bighead","label":"Big Head","viewer":"Ann","remainingMs":4600,)"
                       R"("totalMs":5000,"paused":false})"),
            std::string::npos)
      << state;
  EXPECT_NE(state.find(R"("remainingMs":3000,"totalMs":3000,"paused":true)"), std::string::npos) << state;
  EXPECT_NE(state.find(R"("link":"connected","game":"Ready")"), std::string::npos) << state;
  EXPECT_NE(state.find(R"j({"status":"end","text":"- Invincibility (Eve)","ageMs":900})j"), std::string::npos) << state;
  // The bound is exclusive: at exactly kRecentMs of age the line is no longer in the picture.
  EXPECT_EQ(board.StateJson(500 + feed::FeedBoard::kRecentMs).find("Invincibility (Eve)"), std::string::npos)
      << "gone after 12 s";
}

TEST(FeedBoard, AReaderFarBehindGetsThePictureInsteadOfWhatItMissed) {
  feed::FeedBoard board;
  // Ten more events than are kept, so the ones right after number 1 are gone.
  for (std::uint64_t i = 0; i < feed::FeedBoard::kKeptEvents + 10; ++i) board.PushRecent("start", "x", i);
  std::string frames;
  // A list with a hole would leave the reader with a wrong picture, so the board sends the current
  // state in place of the events that remain.
  board.EventsAfter(1, 300, frames);
  EXPECT_EQ(EventTypes(frames), std::vector<std::string>{"state"});
}

TEST(FeedBoard, BurstsAndBacklogsComeAsOnePictureAndTheKeptEventsAreBounded) {
  feed::FeedBoard board;
  board.Publish(View({}), 0);
  // Remembered so that the question below covers the burst alone, not the first picture.
  const std::uint64_t before = board.LastEvent();
  std::vector<feed::FeedEffect> many;
  for (std::uint32_t id = 1; id <= 21; ++id) many.push_back({id, "bighead", "Big Head", "Ann", 5000, false});
  board.Publish(View(many), 100);  // 21 starts in one cycle
  std::string frames;
  board.EventsAfter(before, 100, frames);
  EXPECT_EQ(EventTypes(frames), std::vector<std::string>{"state"});
  // The single picture must hold the last of the 21 effects too, or the burst would have lost
  // some.
  EXPECT_NE(frames.find("\"id\":21,"), std::string::npos);

  // More than a reader's budget at once: one picture in their place.
  for (int i = 0; i < 5; ++i) board.PushRecent("start", "Big Head - Ann", 200);
  // First measures the five events without a tight budget, then asks again with one byte less than
  // they need. That single byte must turn them into one picture.
  std::string all, budgeted;
  board.EventsAfter(board.LastEvent() - 5, 200, all);
  board.EventsAfter(board.LastEvent() - 5, 200, budgeted, all.size() - 1);
  EXPECT_EQ(EventTypes(all).size(), 5u);
  EXPECT_EQ(EventTypes(budgeted), std::vector<std::string>{"state"});

  // A flood of long names: what is kept stays within its bytes.
  const std::string huge(100 * 1024, 'n');
  for (std::uint32_t round = 0; round < 12; ++round) {
    std::vector<feed::FeedEffect> flood;
    // The paused flag flips for each effect from one round to the next, so the later rounds still
    // produce events although the same five effects are running.
    for (std::uint32_t id = 1; id <= 5; ++id) flood.push_back({id, huge, huge, huge, 5000, (round + id) % 2 == 0});
    board.Publish(View(flood), 300 + round);
    for (int i = 0; i < 10; ++i) board.PushRecent("start", huge, 300 + round);
  }
  EXPECT_LT(board.StateJson(400).size(), 32u * 1024) << "names are cut";
  std::size_t largest = 0;
  // Asks for the last event, the last two and so on, and remembers the largest answer. The walk
  // ends when the board answers with a picture in place of events. A lone "state" for the newest
  // event might be that event itself, so the first step is exempt.
  for (std::uint64_t back = 1; back <= board.LastEvent(); ++back) {
    std::string tail;
    board.EventsAfter(board.LastEvent() - back, 400, tail);
    if (back > 1 && EventTypes(tail) == std::vector<std::string>{"state"}) break;
    largest = std::max(largest, tail.size());
  }
  EXPECT_LE(largest, feed::FeedBoard::kKeptEventBytes);
}

TEST(FeedBoard, AnUnloadEndsEveryEffectAndSaysTheBridgeStopped) {
  feed::FeedBoard board;
  board.Publish(View({{5, "invulnerable", "Invincibility", "Eve", 8000, true}}, true, "Loading"), 0);
  // Taken after the first picture, so that only the events of the unload are compared.
  const std::uint64_t before = board.LastEvent();
  board.PublishStopped(100);
  std::string frames;
  board.EventsAfter(before, 100, frames);
  // The effect was paused and ends all the same. The state comes after the end, so a reader first
  // removes the effect and then learns that the bridge has stopped.
  EXPECT_EQ(EventTypes(frames), (std::vector<std::string>{"end", "state"}));
  // Only the bridge's state and the running list change; link and game keep their last values.
  const std::string state = board.StateJson(100);
  EXPECT_NE(state.find(R"({"bridge":"stopped","link":"connected","game":"Loading","running":[])"), std::string::npos)
      << state;
}

// Texts cut to a bound: never longer, never inside a character, never more
// than needed; judged by what the cut text and the whole one become as JSON.
TEST(FeedBoard, TextsAreCutWithinTheirBoundAndNeverInsideACharacter) {
  // Characters of one to four bytes, mixed with sequences that are cut short or invalid, because
  // names may contain any bytes.
  const std::string pieces[] = {"a", "<", "\xC3\xA9", "\xE2\x80\xAE", "\xF0\x9F\x8E\x89", "\xD7\xA9", "\xC3", "\xFF",
                                "\xE2\x82"};
  // The seed is fixed, so a failing round comes up again on the next run.
  std::mt19937 random(32);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 120);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    // From 3 to 102 bytes. The mark that shows a cut takes three bytes itself, so a smaller bound
    // could not hold it.
    const std::size_t bound = 3 + random() % 100;
    const std::string cut = feed::CutText(text, bound);
    SCOPED_TRACE(testing::Message() << "bound " << bound << " text " << feed::JsonText(text));
    // A text that just fits is left alone and gets no mark.
    if (text.size() <= bound) {
      EXPECT_EQ(cut, text);
      continue;
    }
    ASSERT_LE(cut.size(), bound);
    ASSERT_GE(cut.size(), 3u);
    // These three bytes are the ellipsis character in UTF-8.
    ASSERT_EQ(cut.substr(cut.size() - 3), "\xE2\x80\xA6");
    const std::string kept = cut.substr(0, cut.size() - 3);
    EXPECT_EQ(text.compare(0, kept.size(), kept), 0) << "a beginning of the text";
    // A cut may waste at most three bytes, when a character of four does not fit any more. With
    // bound 10 there is room for 7 bytes beside the mark, so at least 4 must be kept.
    EXPECT_GT(kept.size() + 4, bound - 3) << "no more cut than a character";
    // Both are turned into JSON, where a broken sequence becomes a replacement character. If the
    // cut went through a character, the kept part would end in a replacement that the whole text
    // does not have there.
    const std::string keptJson = feed::JsonText(kept), wholeJson = feed::JsonText(text);
    // The closing quote is left out on both sides, since the whole text goes on at that point.
    EXPECT_EQ(wholeJson.compare(0, keptJson.size() - 1, keptJson, 0, keptJson.size() - 1), 0)
        << "no character broken: " << keptJson;
  }
}

TEST(FeedServerHost, OnlyThisMachinesNamesForTheFeedsPort) {
  struct Case {
    const char* host;
    int port;
    bool ours;
  };
  // Without a port the header means 80, the default of HTTP, so it fits only a feed on port 80.
  // The name may be in any case, but the port must be written plainly: "080" does not count as 80.
  // The IPv6 form is refused as well.
  const Case cases[] = {
      {"127.0.0.1:33945", 33945, true},  {"localhost:33945", 33945, true}, {"LocalHost:33945", 33945, true},
      {"127.0.0.1", 80, true},           {"localhost", 80, true},          {"127.0.0.1:80", 80, true},
      {"127.0.0.1", 33945, false},       {"127.0.0.1:1", 33945, false},    {"evil.example:33945", 33945, false},
      {"localhost.evil.example:80", 80, false}, {"evil.example", 80, false}, {"127.0.0.1:080", 80, false},
      {"", 80, false},                   {":80", 80, false},               {"[::1]:33945", 33945, false},
  };
  for (const Case& c : cases) EXPECT_EQ(feed::HostNamesUs(c.host, c.port), c.ours) << c.host << " port " << c.port;
}

TEST(FeedBoard, NamesAreJsonTextNeverMarkup) {
  struct Case {
    std::string text, json;
  };
  const Case cases[] = {
      {R"(<img src=x onerror="document.title='owned'">)",
       R"("\u003cimg src=x onerror=\"document.title='owned'\"\u003e")"},
      {"a\\b\n\t\x01&", R"("a\\b\n\t\u0001\u0026")"},
      {"\xC3\xA9\xF0\x9F\x8E\x89", "\"\xC3\xA9\xF0\x9F\x8E\x89\""},
      {"\xC0\xAF|\xED\xA0\x80|\xE2\x82", R"("\ufffd\ufffd|\ufffd\ufffd\ufffd|\ufffd\ufffd")"},
  };
  for (const Case& c : cases) EXPECT_EQ(feed::JsonText(c.text), c.json);
}

// A server on a free port with a clock the test moves.
class FeedServerTest : public ::testing::Test {
 protected:
  // Port 0 lets the system choose a free one, so tests running side by side do not collide.
  void SetUp() override {
    ASSERT_TRUE(server.Start(0));
    // The port is known only once the server's thread has opened it. Waits up to 5 s, but gives up
    // at once if the thread has ended.
    for (int i = 0; i < 500 && server.Port() == 0 && server.Running(); ++i) std::this_thread::sleep_for(10ms);
    port = server.Port();
    ASSERT_NE(port, 0);
  }
  // The server's thread uses the board, the clock and the style of this fixture, so it has to end
  // before they are destroyed. Waits up to 2 s for that.
  void TearDown() override {
    server.Stop();
    for (int i = 0; i < 200 && server.Running(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(server.Running());
  }
  // An empty host leaves the choice to the client helper, which then sends one the server accepts,
  // as the cases with status 200 show.
  std::string Get(const std::string& path, const std::string& host = "", const std::string& method = "GET") {
    return testing_support::HttpGet(port, path, host, method);
  }

  void SetCss(std::string text) {
    // The server reads the style from its own thread, so both sides take the lock.
    std::lock_guard guard(cssLock);
    css = std::move(text);
  }

  // Atomic because the test moves it while the server's thread reads it.
  std::atomic<std::uint64_t> now{1000};
  feed::FeedBoard board;
  std::mutex cssLock;
  // Empty means that there is no style, which the server answers with 404.
  std::optional<std::string> css;
  // Both callbacks reach back into the fixture, so the server is declared after the members they
  // read and is destroyed before them.
  feed::FeedServer server{board, [this] { return now.load(); }, [this] {
                            std::lock_guard guard(cssLock);
                            return css;
                          }};
  int port = 0;
};

TEST_F(FeedServerTest, AnswersByPathMethodAndHost) {
  const std::string self = "127.0.0.1:" + std::to_string(port);
  struct Case {
    std::string path, host, method;
    int status;
  };
  // A known path with the wrong method gives 405 and an unknown path 404. A foreign host gives 403
  // even for a path that exists, and so does the right name with a missing or wrong port.
  const Case cases[] = {
      {"/", "", "GET", 200},
      {"/?recent=0&scale=1.5", "localhost:" + std::to_string(port), "GET", 200},
      {"/state", "LocalHost:" + std::to_string(port), "GET", 200},
      {"/custom.css", "", "GET", 404},
      {"/nothing", "", "GET", 404},
      {"/state", "", "POST", 405},
      {"/state", "evil.example:" + std::to_string(port), "GET", 403},
      {"/state", "127.0.0.1", "GET", 403},
      {"/state", "127.0.0.1:1", "GET", 403},
      {"/state", "localhost.evil.example:" + std::to_string(port), "GET", 403},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + " Host: " + c.host);
    const std::string response = Get(c.path, c.host, c.method);
    EXPECT_EQ(testing_support::HttpStatus(response), c.status) << response;
    // Without this header a browser does not let pages of other origins read the answer. It must
    // be missing from refusals as well as from pages.
    EXPECT_EQ(response.find("Access-Control-Allow"), std::string::npos);
  }
  // The picture inside the page is JSON that cannot end its script element.
  board.Publish(View({{4, "bighead", "Big Head", "</script><img src=x>", 5000, false}}), now.load());
  const std::string page = Get("/");
  // The viewer's name tries to close the script element in which the picture stands. Escaped, it
  // stays a JSON string.
  EXPECT_NE(page.find(R"("viewer":"\u003c/script\u003e\u003cimg src=x\u003e")"), std::string::npos) << page;
  EXPECT_EQ(page.find("<img"), std::string::npos);
  EXPECT_NE(page.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  const std::size_t nonce = page.find("script-src 'nonce-");
  ASSERT_NE(nonce, std::string::npos) << page;
  // The text searched for above is 18 characters long, and the nonce after it 32. The script
  // element must carry the same value as the policy header, or the browser would not run it.
  EXPECT_NE(page.find("<script nonce=\"" + page.substr(nonce + 18, 32) + "\">"), std::string::npos);
  // The streamer's style may bring its fonts and pictures from the web; scripts stay the page's own.
  EXPECT_NE(page.find("img-src 'self' data: https:; font-src 'self' data: https:;"), std::string::npos) << page;
  EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"/custom.css\">"), std::string::npos);
  // The policy's own "https:" has no slashes, so it does not match these two searches.
  EXPECT_EQ(page.find("http://"), std::string::npos) << "nothing loaded from outside";
  EXPECT_EQ(page.find("https://"), std::string::npos) << "nothing loaded from outside";
  SetCss("body { color: red; }");
  // The same address gave 404 before: the style is asked for on each request, so a change needs no
  // restart.
  EXPECT_EQ(testing_support::HttpBody(Get("/custom.css")), "body { color: red; }");
  // Two Host headers: refused, whatever they say.
  testing_support::HttpConnection twice;
  ASSERT_TRUE(twice.Connect(port));
  // Both headers are right in themselves; the number alone is the reason for the refusal.
  twice.Send("GET /state HTTP/1.1\r\nHost: " + self + "\r\nHost: " + self + "\r\n\r\n");
  EXPECT_EQ(testing_support::HttpStatus(twice.ReadAll(5s)), 403);
}

TEST_F(FeedServerTest, EventsStreamEveryChangeAsItHappens) {
  testing_support::HttpConnection events;
  ASSERT_TRUE(events.Connect(port));
  events.Send("GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  // A new reader first gets the current picture. Waiting for it makes sure the effect below
  // arrives as a "start" event and is not already part of that picture.
  ASSERT_TRUE(events.ReadUntil("event: state", 5s)) << events.Received();
  EXPECT_NE(events.Received().find("Content-Type: text/event-stream"), std::string::npos);
  board.Publish(View({{3, "invulnerable", "Invincibility", "<b>Eve</b>", 8000, false}}), now.load());
  ASSERT_TRUE(events.ReadUntil("event: start", 5s)) << events.Received();
  EXPECT_NE(events.Received().find(R"("viewer":"\u003cb\u003eEve\u003c/b\u003e")"), std::string::npos);
  EXPECT_EQ(events.Received().find("<b>"), std::string::npos);
  board.Publish(View({}), now.load());
  EXPECT_TRUE(events.ReadUntil("event: end", 5s)) << events.Received();
}

TEST_F(FeedServerTest, EverythingAboutAClientIsBounded) {
  // Headers that never end: cut at 8 KB with 431.
  testing_support::HttpConnection endless;
  ASSERT_TRUE(endless.Connect(port));
  // More than the 8192 bytes allowed, and no line end, so the server must decide without having
  // seen the end of the head.
  endless.Send("GET / HTTP/1.1\r\nX: " + std::string(10000, 'a'));
  EXPECT_EQ(testing_support::HttpStatus(endless.ReadAll(5s)), 431);
  EXPECT_TRUE(endless.Closed());

  // A head that does not come within 5 s (on the server's clock): 408.
  testing_support::HttpConnection slow;
  ASSERT_TRUE(slow.Connect(port));
  slow.Send("GET / HTTP/1.1\r\n");
  // Real time for the server to accept the connection and note its start. If the clock moved
  // first, the connection would count as new and the limit would not be reached.
  std::this_thread::sleep_for(200ms);
  // Moves the server's clock by the whole limit, so the test does not have to wait for it.
  now += feed::kHeadTimeoutMs;
  EXPECT_EQ(testing_support::HttpStatus(slow.ReadAll(5s)), 408);

}

TEST_F(FeedServerTest, KeepsEveryClientThatReadsAndRefusesOnlyRequests) {
  const std::string eventsRequest = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  using Connection = testing_support::HttpConnection;
  // True once the first picture has arrived, which proves that the server has given the connection
  // a place.
  auto stream = [&](Connection& c) {
    return c.Connect(port) && c.Send(eventsRequest) && c.ReadUntil("event: state", 5s);
  };
  // Every place taken by a page on the event stream.
  std::vector<std::unique_ptr<Connection>> full;
  // Opens as many streams as the server has places and waits for each one's picture, so the server
  // is known to be full afterwards. A failed ASSERT leaves only this lambda, not the test.
  auto fill = [&] {
    for (std::size_t i = 0; i < feed::kMaxClients; ++i) {
      full.push_back(std::make_unique<Connection>());
      ASSERT_TRUE(stream(*full.back())) << i;
    }
  };
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  // The cases share one server and run in this order, each one starting with no other clients.
  const Case cases[] = {
      {"a reading client survives a burst of more than 64 KB",
       [&] {
         Connection reader;
         ASSERT_TRUE(stream(reader));
         // Each event with its picture of up to 32 recent lines: about 400 KB in all.
         const std::string name(500, 'r');
         // Written without a pause, so the events pile up faster than the server can pass them on.
         for (int i = 0; i < 40; ++i) board.PushRecent("start", name, now.load());
         board.PushRecent("start", "the last of the burst", now.load());
         EXPECT_TRUE(reader.ReadUntil("the last of the burst", 10s)) << reader.Received().size();
         // This client has read everything. The time that counts as stalled passes while nothing
         // waits for it, and that must not get it dropped.
         now += feed::kStalledMs;
         board.PushRecent("end", "after the burst", now.load());
         EXPECT_TRUE(reader.ReadUntil("after the burst", 5s));
         EXPECT_FALSE(reader.Closed());
       }},
      {"one that does not read is dropped",
       [&] {
         Connection stuck;
         ASSERT_TRUE(stream(stuck));
         // Pictures of about 1 MB, one a round the server takes, until far
         // more waits than the sockets' buffers hold.
         std::vector<feed::FeedEffect> many;
         for (std::uint32_t id = 1; id <= 1500; ++id) {
           many.push_back({id, "bighead", std::string(250, 'l'), std::string(250, 'v'), 5000, false});
         }
         for (int round = 0; round < 16; ++round) {
           // Flipping one effect makes each published picture different from the last; an
           // unchanged one would give the reader nothing new to receive.
           many[0].paused = !many[0].paused;
           board.Publish(View(many), now.load());
           // Gives the server time to take each round separately, so the rounds are not merged
           // into one picture.
           std::this_thread::sleep_for(60ms);
         }
         // Now data has been waiting unread for the whole limit.
         now += feed::kStalledMs;
         std::this_thread::sleep_for(200ms);  // judged before it reads again
         // Reads what was still in the sockets' buffers, up to the point where the server closed.
         const std::string received = stuck.ReadAll(10s);
         EXPECT_TRUE(stuck.Closed());
         // Sixteen rounds of about 1 MB were published. Less than 12 MB received shows that the
         // client was cut off and not served to the end.
         EXPECT_LT(received.size(), std::size_t{12} * 1024 * 1024);
       }},
      {"a request while full gets 503 and when to try again",
       [&] {
         fill();
         // The connection is accepted and its request read even though no place is free, so the
         // client gets a proper answer instead of a closed socket.
         const std::string busy = Get("/state");
         EXPECT_EQ(testing_support::HttpStatus(busy), 503) << busy;
         EXPECT_NE(busy.find("Retry-After: 2\r\n"), std::string::npos) << busy;
       }},
      {"a connection opened while full and used after the places free gets 200",
       [&] {
         fill();
         Connection early;
         // Connects without sending anything. Whether there is a place is decided when the request
         // comes, not when the connection opens.
         ASSERT_TRUE(early.Connect(port));
         std::this_thread::sleep_for(200ms);  // taken by the server while full
         // Destroying the connections closes them; the server needs a moment to notice and free
         // the places.
         full.clear();
         std::this_thread::sleep_for(200ms);
         early.Send("GET /state HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
         const std::string answer = early.ReadAll(5s);
         EXPECT_EQ(testing_support::HttpStatus(answer), 200) << answer;
       }},
      {"one that sends nothing gets no 503 and is closed at the head limit",
       [&] {
         fill();
         Connection silent;
         ASSERT_TRUE(silent.Connect(port));
         std::this_thread::sleep_for(200ms);
         now += feed::kHeadTimeoutMs;
         // A browser may open a spare connection and never use it. An answer nobody asked for
         // could be taken as the reply to a later request, so the server closes in silence. A
         // client that had begun a head gets 408 instead.
         EXPECT_EQ(silent.ReadAll(5s), "");
         EXPECT_TRUE(silent.Closed());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.run();
    // Also runs when a failed ASSERT has ended the case early, so the next one does not start with
    // places still taken.
    full.clear();
    std::this_thread::sleep_for(100ms);  // the server sees them go
  }
}

TEST_F(FeedServerTest, APortInUseLeavesNoFeed) {
  feed::FeedBoard other;
  // A server with its own board and a still clock, sent to the port the fixture's server already
  // holds.
  feed::FeedServer second{other, [] { return std::uint64_t{0}; }, [] { return std::optional<std::string>(); }};
  // Starting succeeds even so, because the port is opened later on the server's thread. The
  // failure shows only when that thread ends.
  ASSERT_TRUE(second.Start(port));
  for (int i = 0; i < 500 && second.Running(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(second.Running()) << "the thread ends";
  // Port 0 tells the rest of the program that there is no feed to point to.
  EXPECT_EQ(second.Port(), 0);
}

}  // namespace
