#pragma once
// The session's recording at the bridge's start: beside the log, as the
// settings ask, with its first line (the bridge's version, the start time, the
// settings that change what the bridge does, and the game's build).
#include <string>

#include "core/bridge_state.hpp"
#include "support/session_recorder.hpp"

namespace core {

// The first line's members after the format: "bridge", "start", "settings"
// and "game" (the main module's image size and link time stamp, 0 when they
// cannot be read).
[[nodiscard]] std::string SessionHeaderFields(const char* linkPort);

// Opens the recording beside the log when SessionRecord is on; a folder that
// cannot be written leaves one WARN and no recording.
void OpenSessionRecording(support::SessionRecorder& recorder, const char* linkPort);

}  // namespace core
