#pragma once
// Labels of the worker's stages, in the order a full cycle visits them; the
// watchdog names the one the worker is stuck in.

namespace core::stage {

inline constexpr const char* kStarting = "starting";
inline constexpr const char* kWindowCheck = "window check";
inline constexpr const char* kGameInit = "game init";
inline constexpr const char* kConnect = "connect";
inline constexpr const char* kGameState = "game state";
inline constexpr const char* kPublishState = "publish state";
inline constexpr const char* kUndoJournal = "undo journal";
inline constexpr const char* kTimedEffects = "timed effects";
inline constexpr const char* kPendingRestores = "pending restores";
inline constexpr const char* kFrameTick = "frame tick";
inline constexpr const char* kCommands = "commands";
inline constexpr const char* kEndEffects = "end effects";
inline constexpr const char* kIdle = "idle";

}  // namespace core::stage
