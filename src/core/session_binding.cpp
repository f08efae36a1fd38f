#include "core/session_binding.hpp"

#include <cstdio>

#include "game/signature_scan.hpp"
#include "platform/clock.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"
#include "support/session_files.hpp"

namespace core {
namespace {

const char* Bool(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string SessionHeaderFields(const char* linkPort) {
  const support::BridgeConfig& config = support::Config();
  const platform::LocalTime now = platform::Now();
  char start[32];
  std::snprintf(start, sizeof start, "%04u-%02u-%02u %02u:%02u:%02u", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  game::ModuleRange module;
  std::uint32_t stamp = 0;
  const bool found = game::FindMainModule(module);
  if (!found || !game::MainModuleTimeStamp(stamp)) stamp = 0;

  std::string out = "\"bridge\":\"";
  out += support::kBridgeVersion;
  out += "\",\"start\":\"";
  out += start;
  out += "\",\"settings\":{\"Port\":";
  support::AppendJsonBytes(out, linkPort != nullptr ? linkPort : "");
  out += ",\"OverlayMode\":\"";
  out += config.overlayDebug() ? "debug" : "normal";
  out += "\",\"Overlay\":";
  out += Bool(config.overlayEnabled());
  out += ",\"UndoJournal\":";
  out += Bool(config.undoJournal());
  out += ",\"LogTcpMessages\":";
  out += Bool(config.logTcpMessages());
  out += ",\"SessionRecordMB\":" + std::to_string(config.sessionRecordMB());
  out += "},\"game\":{\"size\":" + std::to_string(found ? module.size : 0);
  out += ",\"stamp\":" + std::to_string(stamp) + "}";
  return out;
}

void OpenSessionRecording(support::SessionRecorder& recorder, const char* linkPort) {
  const support::BridgeConfig& config = support::Config();
  if (!config.sessionRecord()) {
    support::Logger::log(support::kInfo, "session recording off (SessionRecord)");
    return;
  }
  const platform::PathString folder = support::Logger::instance().Folder();
  if (folder.empty()) {
    support::Logger::log(support::kWarn, "session recording off: no folder for it (the log has none)");
    return;
  }
  // Each session a file of its own, named with its start; only once it is
  // there do the oldest beyond the kept ones go.
  const platform::LocalTime start = platform::Now();
  const std::string header = SessionHeaderFields(linkPort);
  for (int attempt = 0; attempt < support::kSessionNameAttempts; ++attempt) {
    const platform::PathString path = folder + support::SessionFileName(start, attempt);
    if (platform::PathExistsError(path) == 0) continue;
    if (recorder.Open(path, header, std::uint64_t{config.sessionRecordMB()} << 20)) {
      support::Logger::log(support::kInfo, "session recorded to '%s'", platform::Narrow(path).c_str());
      (void)support::PruneSessionFiles(folder, config.sessionKeep());
      return;
    }
    if (platform::PathExistsError(path) != 0) return;  // it could not be written: Open said so
  }
  support::Logger::log(support::kWarn, "session recording off: every name for this second's session is taken");
}

}  // namespace core
