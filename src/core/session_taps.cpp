#include "core/session_taps.hpp"

namespace core {
namespace {

std::function<bool()> Tapped(std::string_view name, std::function<bool()> live, support::SessionRecorder& recorder) {
  auto tap = std::make_shared<InputTap>(name, recorder);
  return [tap, live = std::move(live)] { return tap->Read(live() ? 1 : 0) != 0; };
}

}  // namespace

std::int64_t InputTap::Read(std::int64_t value) {
  const std::uint64_t now = recorder_.Cycle();
  if (now != cycle_) {
    cycle_ = now;
    calls_ = 0;
  }
  const std::int64_t call = calls_++;
  if (!known_ || value != last_) {
    known_ = true;
    last_ = value;
    recorder_.Note(support::SessionLine("g").Text("k", name_).Num("v", value).Num("n", call));
  }
  return value;
}

bool RecordingStateService::TakeStateRequest(std::uint32_t& id) {
  const bool asked = service_.TakeStateRequest(id);
  if (asked) recorder_.Note(support::SessionLine("ask").Num("id", id));
  return asked;
}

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
