#include "core/session_binding.hpp"

#include <cstdio>

#include "game/signature_scan.hpp"
#include "platform/clock.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"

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
  const platform::PathString path = folder + platform::PathString(support::kSessionFileName);
  if (recorder.Open(path, SessionHeaderFields(linkPort), std::uint64_t{config.sessionRecordMB()} << 20)) {
    support::Logger::log(support::kInfo, "session recorded to '%s'", platform::Narrow(path).c_str());
  }
}

}  // namespace core
