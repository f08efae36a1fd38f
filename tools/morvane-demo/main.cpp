// morvane-demo: a short live session of the bridge, told as it happens.
// stormbell-sim plays the Stormbell app and morvane-testbed the game with the
// bridge inside; viewers' effects go out one by one, each with its answer, its
// latency and the game's values before and after. Exits 0 only when every step
// went as expected.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "effects/effect_catalog.hpp"
#include "morvane-demo/players.hpp"
#include "morvane-demo/screenshots.hpp"

namespace {

using demo::Clock;
using demo::GamePlayer;
using demo::SimEvent;
using demo::SimPlayer;
using demo::Stamp;
using demo::ScreenBox;
using demo::ParseClientBox;
using demo::ParseOverlayBox;
using demo::SaveScreenPart;
using std::chrono::milliseconds;

// The settings from the command line. main makes the four folder paths absolute before a Session
// sees them, because the programs are started with a game folder as their working directory.
struct Options {
  bool windows = false;
  std::string bin;         // the linux programs (stormbell-sim, and the linux testbed)
  std::string windowsBin;  // the windows build
  std::string wine = "/usr/lib/wine/wine64";
  std::string gameDir;
  std::string screenshots;  // folder for the pictures (windows build only)
  int port = kDefaultPort;  // the app's port; another one goes into the games' Stormbell.ini
  static constexpr int kDefaultPort = 33944;
};

const char* kUsage =
    "usage: morvane-demo [--windows [--screenshots DIR]] [--bin DIR] [--windows-bin DIR] [--wine PATH] [--port N]\n"
    "                    --game-dir DIR\n"
    "\n"
    "A short live session: stormbell-sim sends viewers' effects to the bridge in\n"
    "morvane-testbed and the demo shows each answer and the game's values.\n"
    "\n"
    "  --windows          run the windows build of the testbed under Wine\n"
    "  --bin DIR          folder of stormbell-sim and the linux testbed (default: this program's)\n"
    "  --windows-bin DIR  folder of morvane-testbed.exe and morvane_sb_tcp.dll\n"
    "  --wine PATH        the Wine loader (default /usr/lib/wine/wine64)\n"
    "  --game-dir DIR     the game folder: the bridge's log is written there\n"
    "  --port N           the app's port (default 33944; another one is written to\n"
    "                     the game's Stormbell.ini as Port=N)\n"
    "  --screenshots DIR  with --windows under Xvfb: pictures of the game's window\n"
    "                     before and after an effect, and of the overlay with\n"
    "                     running timers in normal and (a second game) debug mode\n";

// Codes outside this list print as Unknown, as does the -1 that an event carries when its line had
// no state number.
std::string StateName(int state) {
  switch (state) {
    case 1: return "Ready";
    case -6: return "Loading";
    case -9: return "SafeArea";
    case -12: return "Dead";
    case -13: return "Resting";
    default: return "Unknown";
  }
}

// An expected game value after a step; an empty value means unchanged.
struct Change {
  std::string key;
  std::string after;
};

// Runs the whole show: Run starts the sim and the game, Play and DebugOverlay send the effects,
// and each waits for its answer before the next goes out. A step that goes wrong is counted by
// Check and the session carries on, so one run can show several failures. Only a program that does
// not start, or a first game that never gets Ready, ends it early through Fail.
class Session {
 public:
  explicit Session(Options options) : options_(std::move(options)) {}

  int Run() {
    const auto began = Clock::now();
    std::printf("morvane-sb demo: the %s build, game folder %s\n\n", options_.windows ? "windows (under Wine)" : "linux",
                options_.gameDir.c_str());
    // Set before the sim starts, because Start already reads lines while it waits. Events that
    // arrive without a handler count as reported and are not handed out later.
    sim_.onEvent = [this](const SimEvent& e) { Narrate(e); };
    const std::string port = std::to_string(options_.port);
    // The sim goes first, so that its port is already listening when the bridge in the game tries
    // to connect.
    if (!sim_.Start(options_.bin, options_.gameDir, options_.port)) {
      return Fail("stormbell-sim did not start (is port " + port + " free?)");
    }
    std::printf("%s stormbell-sim listens on 127.0.0.1:%s\n", Stamp().c_str(), port.c_str());
    // Has to be on disk before the game starts. With the default port there is nothing to write
    // and no file is made.
    WriteIni(options_.gameDir, "");
    if (!game_->Start(options_.windows ? options_.windowsBin : options_.bin, options_.gameDir, options_.windows,
                     options_.wine)) {
      return Fail("morvane-testbed did not start");
    }
    std::printf("%s morvane-testbed started with the bridge inside\n", Stamp().c_str());
    // The search begins at the first event, so a Ready that was read earlier is found too.
    if (!sim_.WaitFor([](const SimEvent& e) { return e.kind == "update" && e.status == 1; }, milliseconds(60000))) {
      return Fail("the game never reached Ready");
    }

    Play();
    // May switch game_ to the second game, in which case the Quit below addresses that one.
    if (!options_.screenshots.empty()) DebugOverlay();

    // The end: the sim's summary, then the game quits.
    auto simExit = sim_.Quit(milliseconds(10000));
    // Quit has already read the sim's last lines, so the summary is normally in the list and this
    // wait returns at once.
    auto summary = sim_.WaitFor([](const SimEvent& e) { return e.kind == "summary"; }, milliseconds(2000));
    auto gameExit = game_->Quit(milliseconds(20000));
    std::printf("\n%s stormbell-sim %s\n", Stamp().c_str(), summary ? summary->text.c_str() : "(no summary)");
    // The text is found only when all four counts are zero and stand side by side in this order.
    if (!summary || summary->text.find(" unanswered=0 answered-twice=0 unexpected=0 framing-errors=0") ==
                        std::string::npos) {
      Check(false, "every request answered exactly once");
    }
    // An empty result never equals 0, so a program that gives no exit code in time fails here as
    // well.
    Check(simExit == 0, "stormbell-sim exits with 0");
    Check(gameExit == 0, "morvane-testbed exits with 0");
    std::printf("%s the bridge's log: %s\n", Stamp().c_str(),
                (std::filesystem::path(options_.gameDir) / "morvane_sb_tcp.log").string().c_str());
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    if (failures_ > 0) {
      std::printf("\ndemo FAILED: %d step(s) did not go as expected (%.1f s)\n", failures_, seconds);
      return 1;
    }
    std::printf("\ndemo finished as expected (%.1f s)\n", seconds);
    return 0;
  }

 private:
  // The fixed script of the session. The expected values are absolute, such as 1300 souls after
  // Cleo's effect, so they hold for a freshly started game and for this order of steps. A new step
  // that changes one of these values can break the checks after it.
  void Play() {
    Title("Hit points and souls");
    // Can stay here without a condition: with no screenshots folder GameBox does not ask the game
    // and Shot returns at once.
    Shot("testbed-before.png", GameBox());
    Effect("Ann", "hp1", "", 0, {{"hp", "1"}});
    Shot("testbed-after.png", GameBox());
    Effect("Ben", "hpfull", "", 0, {{"hp", "500"}});
    Effect("Cleo", "soulsadd", "--quantity 3", 0, {{"souls", "1300"}});

    Title("A speed step for 2.5 s");
    auto speed = Effect("Dan", "playerspeedinc", "--duration 2500", 0, {{"speed", "1.3"}});
    if (speed) EndOf(*speed, {{"speed", "1.0"}});

    Title("Invincibility for 8 s, through a loading screen");
    // The id is kept because this effect runs on through the next sections; its pause, its
    // resumption and its end are checked after the loading screen.
    auto invincible = Effect("Eve", "invulnerable", "--duration 8000", 0, {{"invuln", "128"}});
    ShowOverlay();
    Shot("overlay-normal.png", SettledOverlayBox());

    Title("Infinite stamina; No Stamina clashes with it");
    Effect("Finn", "infstamina", "--duration 3000", 0, {{"pflags", "16"}});
    // Has to arrive within the 3 s of Finn's effect, since the refusal with status 3 depends on
    // the clash. The empty values demand that neither field has moved.
    Effect("Gus", "nostamina", "--duration 3000", 3, {{"stamina", ""}, {"pflags", ""}});

    Title("A code the bridge does not know");
    Effect("Hal", "moonjump", "", 1, {});

    Title("Enemies: two in reach killed by a viewer, one spawned by another");
    GameCommand("enemy add 6 5 300 300");
    GameCommand("enemy add 6 12 300 300");
    // With no changes listed, only the status is checked. The replies to the console command are
    // printed from before and after, but not compared.
    Effect("Ivy", "killenemies", "", 0, {}, "enemy list");
    Effect("Jo", "spawn_random", "", 0, {}, "spawns");

    if (invincible) {
      GameCommand("load 1500");
      // Eve's effect must still have time left when the loading begins: the reports expected from
      // here on are paused (6), resumed (7) and finished (8).
      Report(*invincible, 6, milliseconds(10000));
      ShowOverlay();
      Report(*invincible, 7, milliseconds(30000));
      EndOf(*invincible, {{"invuln", "0"}});
    }

    Title("Three effects, then stop-all");
    std::vector<std::uint32_t> running;
    // The 60 s durations are far longer than this section takes, so the effects end through
    // stop-all and not by running out.
    for (auto [viewer, code, change] : {std::tuple{"Kai", "headsize_lg", Change{"head", "8.0"}},
                                        std::tuple{"Lu", "bodysize_lg", Change{"body0", "5.0"}},
                                        std::tuple{"Mo", "playerspeeddec", Change{"speed", "0.75"}}}) {
      if (auto id = Effect(viewer, code, "--duration 60000", 0, {change})) running.push_back(*id);
    }
    Effect("Nia", "stopall", "", 0, {{"head", "0.0"}, {"body0", "0.0"}, {"speed", "1.0"}});
    // An effect ended by stop-all reports status 0, where one that runs its full time reports 8.
    for (std::uint32_t id : running) Report(id, 0, milliseconds(2000));
    ShowOverlay();
  }

  // A second game with OverlayMode=debug, linked in place of the first, with
  // two timed effects running: a picture of its overlay.
  void DebugOverlay() {
    Title("The overlay in debug mode (a second game, for the pictures)");
    // game_ still points to the first game here. Its exit code has to be checked now, because Run
    // asks only the game that is current at the end.
    Check(game_->Quit(milliseconds(20000)) == 0, "morvane-testbed exits with 0");
    const std::string dir = options_.gameDir + "/debug-overlay";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    WriteIni(dir, "OverlayMode=debug\n");
    // Taken before the second game starts. The first game's Ready is still in the event list, and
    // a search from the beginning would match it at once.
    std::size_t from = sim_.Events().size();
    // From here on Effect, the box methods and the final Quit all talk to the second game.
    game_ = &debugGame_;
    // Always the windows build, because ParseOptions accepts a screenshots folder only together
    // with --windows.
    if (!game_->Start(options_.windowsBin, dir, true, options_.wine)) {
      Check(false, "the second morvane-testbed starts");
      return;
    }
    if (!sim_.WaitFor([](const SimEvent& e) { return e.kind == "update" && e.status == 1; }, milliseconds(60000),
                      &from)) {
      Check(false, "the second game reaches Ready");
      return;
    }
    Effect("Pia", "invulnerable", "--duration 20000", 0, {{"invuln", "128"}});
    Effect("Quin", "infstamina", "--duration 15000", 0, {{"pflags", "16"}});
    Effect("Ray", "moonjump", "", 1, {});
    Shot("overlay-debug.png", SettledOverlayBox());
    Effect("Sol", "stopall", "", 0, {{"invuln", "0"}});
  }

  // The game's client area on the screen, and the overlay with the game's
  // client area around it (the top right quarter).
  ScreenBox GameBox() {
    // Stays empty when pictures are off or the reply cannot be parsed. The reset to {} drops
    // whatever a failed parse may have filled in, and Shot treats a width of 0 as a failed
    // picture.
    ScreenBox box;
    if (!options_.screenshots.empty() && !ParseClientBox(game_->Command("window info"), box)) box = {};
    return box;
  }
  ScreenBox OverlayBox() {
    ScreenBox client = GameBox(), overlay;
    if (options_.screenshots.empty() || !ParseOverlayBox(game_->Command("overlay"), overlay)) return {};
    // Adds 160 pixels to the left of the overlay and 60 below it, kept inside the client area. For
    // a client area of 1280 x 720 at 0,0 and an overlay at x 900, y 20 with height 100, left is
    // 740 and bottom is 180, which gives a part 540 wide and 180 high. An empty client box leads
    // to a width of 0 or less, which Shot reports.
    const int left = std::max(client.x, overlay.x - 160);
    const int bottom = std::min(client.y + client.height, overlay.y + overlay.height + 60);
    return {left, client.y, client.x + client.width - left, bottom - client.y};
  }

  // The overlay's box once it has stopped growing: it lays itself out again
  // for new entries over a few paints, so it is read until two readings 300 ms
  // apart agree (at most 6 s).
  ScreenBox SettledOverlayBox() {
    if (options_.screenshots.empty()) return {};
    ScreenBox last = OverlayBox();
    for (int i = 0; i < 20; ++i) {
      std::this_thread::sleep_for(milliseconds(300));
      const ScreenBox now = OverlayBox();
      // Two failed overlay readings are both empty and so agree too: the loop then ends after one
      // round, and Shot reports the missing picture.
      if (now.x == last.x && now.y == last.y && now.width == last.width && now.height == last.height) break;
      last = now;
    }
    return last;
  }

  // The caller works out the box before this call, so it describes the screen as it was before the
  // pause below.
  void Shot(const std::string& name, const ScreenBox& box) {
    if (options_.screenshots.empty()) return;
    std::this_thread::sleep_for(milliseconds(800));  // the overlay's layout and the game's redraw
    std::string error;
    const std::string path = options_.screenshots + "/" + name;
    // A box without width leaves error empty, and the message then names only the picture.
    if (box.width <= 0 || !SaveScreenPart(box, path, error)) {
      Check(false, "a picture " + name + (error.empty() ? "" : ": " + error));
      return;
    }
    std::printf("%s picture %s\n", Stamp().c_str(), path.c_str());
  }

  // What the overlay over the game shows now (linux build: the lines of its
  // last paint, without their colours).
  void ShowOverlay() {
    if (options_.windows) return;
    std::this_thread::sleep_for(milliseconds(300));  // the overlay lays itself out every 200 ms
    std::string reply = game_->Command("overlay lines");
    // A reply that does not begin with "ok " carries no lines to show, so nothing is printed and
    // no failure is counted.
    if (reply.rfind("ok ", 0) != 0) return;
    std::printf("%s the overlay shows:\n", Stamp().c_str());
    std::size_t at = 3;
    while (at < reply.size()) {
      std::size_t end = reply.find(" | ", at);
      if (end == std::string::npos) end = reply.size();
      std::string line = reply.substr(at, end - at);
      // Drops seven characters when the seventh is a space: "aabbcc Ready" becomes "Ready". A line
      // of seven characters or fewer is left whole.
      if (line.size() > 7 && line[6] == ' ') line = line.substr(7);  // its colour
      std::printf("%8s | %s\n", "", line.c_str());
      // Steps over the three characters of the separator. After the last line this lies past the
      // end of the reply, which ends the loop.
      at = end + 3;
    }
  }

  // A game folder's Stormbell.ini: these settings, and the port when it is not the default.
  void WriteIni(const std::string& dir, std::string settings) {
    // For the debug game on port 34000 the file holds OverlayMode=debug and then Port=34000, each
    // on its own line.
    if (options_.port != Options::kDefaultPort) settings += "Port=" + std::to_string(options_.port) + "\n";
    if (settings.empty()) return;
    // Mode "w" replaces a file from an earlier run, so no old settings mix with these.
    if (std::FILE* ini = std::fopen((dir + "/Stormbell.ini").c_str(), "w")) {
      std::fputs(settings.c_str(), ini);
      std::fclose(ini);
    }
  }

  void Title(const char* text) { std::printf("\n-- %s\n", text); }

  // One viewer's effect: the request, its answer with the latency, and the
  // listed game values before and after (or a console command's reply). The
  // request id when the effect was applied.
  std::optional<std::uint32_t> Effect(const std::string& viewer, const std::string& code, const std::string& options,
                                      int status, const std::vector<Change>& changes, const std::string& show = "") {
    // The state has to be read before the request goes out, since it is what an empty expected
    // value is compared with.
    auto before = game_->State();
    const std::string shownBefore = show.empty() ? "" : game_->Command(show);
    const std::string name = effects::DisplayName(code);
    std::printf("%s %s: %s\n", Stamp().c_str(), viewer.c_str(),
                name == code ? code.c_str() : (name + " (" + code + ")").c_str());
    auto id = sim_.Request("start " + code + " --viewer " + viewer + (options.empty() ? "" : " " + options));
    if (!id) {
      Check(false, "stormbell-sim sends " + code);
      return std::nullopt;
    }
    // Stored before the wait below, so that reports read during that wait are told with the
    // viewer's name and not with a bare id.
    labels_[*id] = viewer + "'s " + name;
    std::printf("%8s sent %s\n", "", SentText(*id).c_str());
    // Searches from the first event, because the answer may have been read together with the line
    // that gave the id. The id keeps answers to other requests out.
    std::size_t from = 0;
    auto answer = sim_.WaitFor([&](const SimEvent& e) { return e.kind == "answer" && e.id == *id; },
                               milliseconds(10000), &from);
    if (!answer) {
      Check(false, code + " answered");
      return std::nullopt;
    }
    // Read only once the answer is in, so that the values reflect what the bridge did before
    // answering.
    auto after = game_->State();
    std::printf("%8s recv %s   (%lld ms)\n", "", sim_.Received(*id).value_or("?").c_str(),
                static_cast<long long>(answer->latencyMs));
    ShowChanges(before, after, changes);
    if (!show.empty()) {
      std::printf("%8s %s: %s -> %s\n", "", show.c_str(), Trimmed(shownBefore).c_str(),
                  Trimmed(game_->Command(show)).c_str());
    }
    Check(answer->status == status, code + " answered with status " + std::to_string(status) + " (got " +
                                        std::to_string(answer->status) + ")");
    // Runs for refused effects too; this is how Gus's step proves that nothing changed.
    Expect(before, after, changes);
    // What follows a start (its end, its reports) only when it started.
    if (answer->status != 0) return std::nullopt;
    return id;
  }

  // Waits for a timed effect's end (status 8) and shows the values after it.
  void EndOf(std::uint32_t id, const std::vector<Change>& changes) {
    // Read while the effect is normally still running. If it has already ended, the printed line
    // shows no change, but a check against a given value still holds.
    auto before = game_->State();
    if (!Report(id, 8, milliseconds(30000))) return;
    auto after = game_->State();
    ShowChanges(before, after, changes);
    Expect(before, after, changes);
  }

  // Looks through all events from the start of the session, so a report that came during an
  // earlier step is found without waiting. While it does wait, new events are narrated as they
  // come in.
  bool Report(std::uint32_t id, int status, milliseconds timeout) {
    std::size_t from = 0;
    bool seen = sim_.WaitFor([&](const SimEvent& e) { return e.kind == "report" && e.id == id && e.status == status; },
                             timeout, &from)
                    .has_value();
    Check(seen, labels_[id] + " reports status " + std::to_string(status));
    return seen;
  }

  void GameCommand(const std::string& line) {
    std::string reply = game_->Command(line);
    std::printf("%s game: %s -> %s\n", Stamp().c_str(), line.c_str(), reply.c_str());
    Check(reply.rfind("ok", 0) == 0, "the game takes '" + line + "'");
  }

  // Called for the sim's events in the order they were printed. Answers and sent messages get no
  // line here, because Effect prints them together with the game's values.
  void Narrate(const SimEvent& e) {
    if (e.kind == "update") {
      std::printf("%s game state %s (%d)\n", Stamp().c_str(), StateName(e.status).c_str(), e.status);
    } else if (e.kind == "report") {
      // Whatever is not 6, 7 or 8 is told as stopped, including the 0 that stop-all brings.
      const char* what = e.status == 6 ? "paused" : e.status == 7 ? "resumed" : e.status == 8 ? "finished" : "stopped";
      std::string left = e.timeRemaining >= 0 ? ", " + std::to_string(e.timeRemaining) + " ms left" : "";
      auto label = labels_.find(e.id);
      std::printf("%s %s %s%s\n%8s recv %s\n", Stamp().c_str(),
                  label != labels_.end() ? label->second.c_str() : ("id " + std::to_string(e.id)).c_str(), what,
                  left.c_str(), "", LastReceived(e.id).c_str());
    } else if (e.kind == "connected" || e.kind == "disconnected") {
      std::printf("%s %s\n", Stamp().c_str(), e.text.c_str());
    } else if (e.kind == "other" && (e.text.rfind("error", 0) == 0 || e.text.rfind("duplicate", 0) == 0 ||
                                     e.text.rfind("unexpected", 0) == 0 || e.text.rfind("framing", 0) == 0)) {
      std::printf("%s stormbell-sim: %s\n", Stamp().c_str(), e.text.c_str());
    }
  }

  std::string SentText(std::uint32_t id) const {
    for (const SimEvent& e : sim_.Events()) {
      // Cuts off "sent " with its five characters. While a request is only held there is no such
      // line, and the result is "?".
      if (e.kind == "sent" && e.id == id) return e.text.substr(5);
    }
    return "?";
  }

  // Takes the newest message and not the first: the answer to a request comes under the same id as
  // its later reports, and Narrate wants the latter.
  std::string LastReceived(std::uint32_t id) const {
    std::string last = "?";
    for (const SimEvent& e : sim_.Events()) {
      if (e.kind == "recv" && e.id == id) last = e.text.substr(5);
    }
    return last;
  }

  // Turns "ok 3 left" into "3 left" and a bare "ok" into "(none)"; a reply of another form, such
  // as an error, is shown whole.
  static std::string Trimmed(const std::string& reply) {
    if (reply == "ok") return "(none)";
    return reply.rfind("ok ", 0) == 0 ? reply.substr(3) : reply;
  }

  // The maps are not const because operator[] adds a missing key with an empty value; a value the
  // game did not give is therefore printed as empty.
  static void ShowChanges(std::map<std::string, std::string>& before, std::map<std::string, std::string>& after,
                          const std::vector<Change>& changes) {
    std::string line;
    for (const Change& c : changes) {
      if (!line.empty()) line += ", ";
      line += c.key + " " + before[c.key] + " -> " + after[c.key];
    }
    if (!line.empty()) std::printf("%8s game %s\n", "", line.c_str());
  }

  void Expect(std::map<std::string, std::string>& before, std::map<std::string, std::string>& after,
              const std::vector<Change>& changes) {
    for (const Change& c : changes) {
      // For Gus's stamina, whose expected value is empty, want is the value from before the
      // request; for Ann's hp it is "1".
      const std::string& want = c.after.empty() ? before[c.key] : c.after;
      Check(after[c.key] == want, c.key + " is " + want + " (is " + after[c.key] + ")");
    }
  }

  void Check(bool ok, const std::string& what) {
    if (ok) return;
    ++failures_;
    std::printf("%8s UNEXPECTED: %s\n", "", what.c_str());
  }

  int Fail(const std::string& why) {
    std::printf("demo FAILED: %s\n", why.c_str());
    return 1;
  }

  Options options_;
  SimPlayer sim_;
  GamePlayer mainGame_;
  GamePlayer debugGame_;  // the debug-mode game of the pictures
  // Points into this same object, so a copied or moved Session would go on using the game of the
  // original. main runs the one it constructs and makes no copy.
  GamePlayer* game_ = &mainGame_;
  std::map<std::uint32_t, std::string> labels_;
  int failures_ = 0;
};

// Gives nothing for any wrong use, and main then prints the usage text. The environment variable
// replaces the built-in Wine path, and --wine, which is read later, wins over both.
std::optional<Options> ParseOptions(int argc, char** argv) {
  Options options;
  options.bin = std::filesystem::path(argv[0]).parent_path().string();
  if (const char* wine = std::getenv("MORVANE_WINE")) options.wine = wine;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      // Moves the loop's own index on, so that the value is not read as the next option.
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--windows") {
      options.windows = true;
      continue;
    }
    if (arg != "--bin" && arg != "--windows-bin" && arg != "--wine" && arg != "--game-dir" && arg != "--screenshots" &&
        arg != "--port") {
      return std::nullopt;
    }
    if (!(v = value())) return std::nullopt;
    if (arg == "--bin") options.bin = *v;
    if (arg == "--windows-bin") options.windowsBin = *v;
    if (arg == "--wine") options.wine = *v;
    if (arg == "--game-dir") options.gameDir = *v;
    if (arg == "--screenshots") options.screenshots = *v;
    if (arg == "--port") {
      char* end = nullptr;
      const long port = std::strtol(v->c_str(), &end, 10);
      // Both the rest of the text and the range are checked: "80x" stops at the x and is refused,
      // and a number too large for long becomes the largest long, which is over 65535.
      if (v->empty() || *end != '\0' || port < 1 || port > 65535) return std::nullopt;
      options.port = static_cast<int>(port);
    }
  }
  // The game folder is required in every case, and the windows build has no default folder to fall
  // back on.
  if (options.gameDir.empty() || (options.windows && options.windowsBin.empty())) return std::nullopt;
  if (!options.screenshots.empty() && !options.windows) return std::nullopt;
  return options;
}

}  // namespace

// Exit code 2 means wrong usage; 0 and 1 come from Run and tell whether the session went as
// expected.
int main(int argc, char** argv) {
  auto options = ParseOptions(argc, argv);
  if (!options) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::error_code ec;
  std::filesystem::create_directories(options->gameDir, ec);
  options->gameDir = std::filesystem::absolute(options->gameDir).string();
  options->bin = std::filesystem::absolute(options->bin).string();
  if (!options->windowsBin.empty()) options->windowsBin = std::filesystem::absolute(options->windowsBin).string();
  if (!options->screenshots.empty()) {
    std::filesystem::create_directories(options->screenshots, ec);
    options->screenshots = std::filesystem::absolute(options->screenshots).string();
  }
  // Each line appears at once even when the output goes to a pipe or a file, where it would
  // otherwise wait for a full buffer. This has to come before anything is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return Session(*options).Run();
}
