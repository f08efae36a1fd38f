#pragma once
// The session recording's taps on the worker's seams: the classification's
// inputs (each change of the game link's readiness, the player's being alive
// and present), each apply and undo with its result, and the journal's
// restores. Each tap passes the call on unchanged.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/game_state.hpp"
#include "effects/effect_sides.hpp"
#include "support/session_recorder.hpp"

namespace core {

// The probe's channels as the recording names them.
inline constexpr std::string_view kInputLink = "link";
inline constexpr std::string_view kInputAlive = "alive";
inline constexpr std::string_view kInputPresent = "present";
// The worker's view of the link: up or not, and which link (a new one is a new number).
inline constexpr std::string_view kInputLinked = "linked";
inline constexpr std::string_view kInputLinks = "links";

// One input the worker reads, noted when its answer changes: {"e":"g","k":
// <channel>,"v":<value>,"n":<call>}, n counting the channel's calls within the
// worker's cycle from 0, so that a replay that makes the same calls sees the
// change at the same one.
class InputTap {
 public:
  InputTap(std::string_view name, support::SessionRecorder& recorder) : name_(name), recorder_(recorder) {}
  std::int64_t Read(std::int64_t value);

 private:
  std::string_view name_;
  support::SessionRecorder& recorder_;
  bool known_ = false;
  std::int64_t last_ = 0;
  std::uint64_t cycle_ = 0;
  std::int64_t calls_ = 0;
};

// A probe whose answers are noted when they change (see InputTap). The clock
// is passed on as it is.
[[nodiscard]] GameProbe RecordedProbe(GameProbe live, support::SessionRecorder& recorder);

// The link's two taps, kept from cycle to cycle.
struct LinkTaps {
  explicit LinkTaps(support::SessionRecorder& sessionRecorder)
      : recorder(sessionRecorder), linked(kInputLinked, sessionRecorder), links(kInputLinks, sessionRecorder) {}
  support::SessionRecorder& recorder;
  InputTap linked;
  InputTap links;
};

// The publication's and the requests' view of the link with its answers
// noted: whether it is up and which it is (see InputTap), and each state
// request taken ({"e":"ask","id":..}).
class RecordingStateService final : public StateService {
 public:
  RecordingStateService(StateService& service, LinkTaps& taps)
      : service_(service), recorder_(taps.recorder), linked_(taps.linked), links_(taps.links) {}
  bool IsConnected() override { return linked_.Read(service_.IsConnected() ? 1 : 0) != 0; }
  std::uint32_t Link() override { return static_cast<std::uint32_t>(links_.Read(service_.Link())); }
  bool TakeStateRequest(std::uint32_t& id) override;
  void SendGameUpdate(std::uint32_t id, std::int32_t state) override { service_.SendGameUpdate(id, state); }

 private:
  StateService& service_;
  support::SessionRecorder& recorder_;
  InputTap& linked_;
  InputTap& links_;
};

// The engine's game with each apply ({"e":"apply","code":..,"q":..,"keep":0|1,
// "r":<result>}) and each undo ({"e":"undo","code":..,"r":0|1}) noted; the
// game link's readiness and the player's life are asked of the probe (the
// same reads the live game makes), so that they are noted too.
class RecordingGame final : public effects::EffectGame {
 public:
  RecordingGame(effects::EffectGame& game, const GameProbe& probe, support::SessionRecorder& recorder)
      : game_(game), probe_(probe), recorder_(recorder) {}
  bool LinkReady() override { return probe_.linkReady(); }
  bool AliveStreakReached() override { return game_.AliveStreakReached(); }
  bool PlayerAlive() override { return probe_.playerAlive(); }
  std::int32_t ApplyEffect(std::string_view code, std::int32_t quantity, bool keepWaitingOriginals) override;
  void TickEffect(std::string_view code) override { game_.TickEffect(code); }
  bool StopEffect(std::string_view code) override;
  void ForgetUndo(std::string_view code) override { game_.ForgetUndo(code); }
  const char* MissingSignature(std::string_view code) override { return game_.MissingSignature(code); }

 private:
  effects::EffectGame& game_;
  const GameProbe& probe_;
  support::SessionRecorder& recorder_;
};

// The journal's overlay entries, each also noted ({"e":"journal","text":..}):
// what it put back, and what it could not.
class RecordingOverlay final : public effects::EffectOverlay {
 public:
  RecordingOverlay(effects::EffectOverlay& overlay, support::SessionRecorder& recorder)
      : overlay_(overlay), recorder_(recorder) {}
  void PushEntry(const char* status, const std::string& text) override;
  void SetTimers(const std::string& text) override { overlay_.SetTimers(text); }

 private:
  effects::EffectOverlay& overlay_;
  support::SessionRecorder& recorder_;
};

}  // namespace core
