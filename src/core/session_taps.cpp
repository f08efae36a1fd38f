#include "core/session_taps.hpp"

namespace core {
namespace {

// One channel of the probe: its last answer and its calls in the current cycle.
struct InputTap {
  std::string_view name;
  std::function<bool()> live;
  bool known = false;
  bool last = false;
  std::uint64_t cycle = 0;
  std::int64_t calls = 0;

  bool Read(support::SessionRecorder& recorder) {
    const bool value = live();
    const std::uint64_t now = recorder.Cycle();
    if (now != cycle) {
      cycle = now;
      calls = 0;
    }
    const std::int64_t call = calls++;
    if (!known || value != last) {
      known = true;
      last = value;
      recorder.Note(support::SessionLine("g").Text("k", name).Num("v", value ? 1 : 0).Num("n", call));
    }
    return value;
  }
};

std::function<bool()> Tapped(std::string_view name, std::function<bool()> live, support::SessionRecorder& recorder) {
  auto tap = std::make_shared<InputTap>();
  tap->name = name;
  tap->live = std::move(live);
  return [tap, &recorder] { return tap->Read(recorder); };
}

}  // namespace

GameProbe RecordedProbe(GameProbe live, support::SessionRecorder& recorder) {
  return GameProbe{Tapped(kInputLink, std::move(live.linkReady), recorder),
                   Tapped(kInputAlive, std::move(live.playerAlive), recorder),
                   Tapped(kInputPresent, std::move(live.playerPresent), recorder), std::move(live.now)};
}

std::int32_t RecordingGame::ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) {
  const std::int32_t result = game_.ApplyEffect(code, quantity, keepWaitingOriginals);
  recorder_.Note(support::SessionLine("apply")
                     .Text("code", code)
                     .Num("q", quantity)
                     .Num("keep", keepWaitingOriginals ? 1 : 0)
                     .Num("r", result));
  return result;
}

bool RecordingGame::StopEffect(std::string_view code) {
  const bool undone = game_.StopEffect(code);
  recorder_.Note(support::SessionLine("undo").Text("code", code).Num("r", undone ? 1 : 0));
  return undone;
}

void RecordingOverlay::PushEntry(const char* status, const std::string& text) {
  overlay_.PushEntry(status, text);
  recorder_.Note(support::SessionLine("journal").Text("status", status).Text("text", text));
}

}  // namespace core
