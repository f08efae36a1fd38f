#include "support/logger.hpp"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/clock.hpp"
#include "support/paths.hpp"

namespace support {
namespace {

constexpr std::size_t kMaxPathUnits = 260;
constexpr std::size_t kMaxPrevPathUnits = 268;
constexpr std::size_t kLineBuffer = 1024;
constexpr char16_t kLogFileName[] = u"morvane_sb_tcp.log";
constexpr char16_t kFallbackFolder[] = u"\\morvane-sb-tcp";

}  // namespace

const char* LogLevelLabel(unsigned level) {
  switch (level) {
    case kInfo: return "INFO";
    case kWarn: return "WARN";
    case kError: return "ERROR";
    case kVerb: return "VERB";
    default: return "?";
  }
}

void LogFile::Open(platform::ModuleHandle module) {
  std::lock_guard lock(mutex_);
  if (file_.IsOpen()) return;

  if (auto modulePath = platform::ModuleFilePath(module); modulePath && !modulePath->empty()) {
    platform::PathString folder = FolderWithSeparator(*modulePath);
    if (!folder.empty()) {
      platform::PathString path = folder + kLogFileName;
      if (path.size() < kMaxPathUnits) OpenRotated(path);
    }
  }
  if (!file_.IsOpen()) {
    if (auto base = platform::LocalAppDataFolder()) {
      platform::PathString folder = *base + kFallbackFolder;
      platform::PathString path = folder + u"\\" + kLogFileName;
      if (path.size() < kMaxPathUnits) {
        platform::CreateFolder(folder);
        OpenRotated(path);
      }
    }
  }
  if (file_.IsOpen()) WriteVersionLine();
}

bool LogFile::OpenRotated(const platform::PathString& path) {
  platform::PathString previous = path + u".prev";
  if (previous.size() >= kMaxPrevPathUnits) return false;
  platform::DeletePath(previous);
  platform::RenamePath(path, previous);
  file_ = platform::CreateFileReplacing(path);
  if (file_.IsOpen()) folder_ = FolderWithSeparator(path);
  return file_.IsOpen();
}

platform::PathString LogFile::Folder() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

void LogFile::WriteVersionLine() {
  platform::LocalTime t = platform::Now();
  char line[160];
  int n = std::snprintf(line, sizeof line, "[%04u-%02u-%02u %02u:%02u:%02u] [INFO] morvane-sb-tcp version %s\n",
                        t.year, t.month, t.day, t.hour, t.minute, t.second, kBridgeVersion);
  if (n > 0) file_.Write(line, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof line - 1));
}

void LogFile::LogV(unsigned level, const char* format, va_list args) {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (processExiting_.load()) {
    if (!lock.try_lock()) return;
  } else {
    lock.lock();
  }
  if (!file_.IsOpen()) return;
  platform::LocalTime t = platform::Now();
  char line[kLineBuffer];
  int prefix = std::snprintf(line, sizeof line, "[%04u-%02u-%02u %02u:%02u:%02u] [%s] ", t.year, t.month, t.day,
                             t.hour, t.minute, t.second, LogLevelLabel(level));
  if (prefix <= 0 || static_cast<std::size_t>(prefix) >= kLineBuffer - 1) return;
  int message = std::vsnprintf(line + prefix, kLineBuffer - 1 - static_cast<std::size_t>(prefix), format, args);
  std::size_t length = static_cast<std::size_t>(prefix) + (message > 0 ? static_cast<std::size_t>(message) : 0);
  if (length > kMaxLineText) length = kMaxLineText;
  line[length] = '\n';
  file_.Write(line, length + 1);
}

void LogFile::Log(unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogV(level, format, args);
  va_end(args);
}

void LogFile::LogNarrow(int kind, std::string_view text) {
  Log(kind == 1 ? kWarn : kVerb, "%s", std::string(text).c_str());
}

void LogFile::Close() {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return;  // someone is writing; the process is going away anyway
  file_.Close();
}

bool LogFile::IsOpen() const {
  std::lock_guard lock(mutex_);
  return file_.IsOpen();
}

LogFile& Logger::instance() {
  static LogFile* log = new LogFile();  // never destroyed: threads may log during process exit
  return *log;
}

void Logger::log(unsigned level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  instance().LogV(level, format, args);
  va_end(args);
}

}  // namespace support
