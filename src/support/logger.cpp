#include "support/logger.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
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

// Appends message to line (which holds length bytes) with every control
// character written as an escape ("\n", "\r", "\t", "\xHH"), so that no logged
// text can start a line of its own, and stops at limit without cutting an
// escape or a UTF-8 character. Line feeds that end the message stay line
// feeds: nothing follows them, so all they make is an empty line. Gives the
// new length.
std::size_t AppendEscaped(char* line, std::size_t length, std::size_t limit, const char* message) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t end = std::strlen(message);
  std::size_t feeds = 0;
  while (end > 0 && message[end - 1] == '\n') {
    --end;
    ++feeds;
  }
  bool cut = false;
  for (const char* p = message; p != message + end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    char escape[4];
    std::size_t n = 0;
    if (c == '\n' || c == '\r' || c == '\t') {
      escape[0] = '\\';
      escape[1] = c == '\n' ? 'n' : (c == '\r' ? 'r' : 't');
      n = 2;
    } else if (c < 0x20 || c == 0x7F) {
      escape[0] = '\\';
      escape[1] = 'x';
      escape[2] = kHex[c >> 4];
      escape[3] = kHex[c & 15];
      n = 4;
    } else {
      escape[0] = static_cast<char>(c);
      n = 1;
    }
    if (length + n > limit) {
      cut = true;
      break;
    }
    for (std::size_t i = 0; i < n; ++i) line[length++] = escape[i];
  }
  if (!cut) {
    while (feeds-- > 0 && length < limit) line[length++] = '\n';
    return length;
  }
  // A UTF-8 character that does not fit whole goes whole: step back over its
  // continuation bytes to its lead byte and drop them when the lead promised more.
  std::size_t back = 0;
  while (back < 3 && back < length && (static_cast<unsigned char>(line[length - 1 - back]) & 0xC0) == 0x80) ++back;
  if (back < length) {
    const auto lead = static_cast<unsigned char>(line[length - 1 - back]);
    std::size_t size = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 1;
    if (size > back + 1) length -= back + 1;
  }
  return length;
}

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

std::vector<platform::PathString> LogFolders(platform::ModuleHandle module) {
  std::vector<platform::PathString> folders;
  if (auto modulePath = platform::ModuleFilePath(module); modulePath && !modulePath->empty()) {
    platform::PathString folder = FolderWithSeparator(*modulePath);
    if (!folder.empty()) folders.push_back(folder);
  }
  if (auto base = platform::LocalAppDataFolder()) folders.push_back(*base + kFallbackFolder + u"\\");
  return folders;
}

void LogFile::Open(platform::ModuleHandle module) {
  std::lock_guard lock(mutex_);
  if (file_.IsOpen()) return;
  for (const platform::PathString& folder : LogFolders(module)) {
    platform::PathString path = folder + kLogFileName;
    if (path.size() >= kMaxPathUnits) continue;
    // The fallback folder is ours to make (an existing one is fine).
    const platform::PathString withoutSeparator = folder.substr(0, folder.size() - 1);
    if (withoutSeparator.ends_with(kFallbackFolder)) platform::CreateFolder(withoutSeparator);
    if (OpenRotated(path)) break;
  }
  if (file_.IsOpen()) WriteVersionLine();
}

bool LogFile::OpenRotated(const platform::PathString& path) {
  platform::PathString previous = path + u".prev";
  if (previous.size() >= kMaxPrevPathUnits) return false;
  platform::DeletePath(previous);
  platform::RenamePath(path, previous);
  if (platform::PathExistsError(path) != 0) {
    file_ = platform::CreateFileReplacing(path);
  } else {
    // The predecessor could not make way (".prev" cannot be removed, or the
    // rename was refused): the last run's log is kept under another name, or
    // else the new one goes on after it; it is never overwritten.
    platform::PathString older = path + u".prev2";
    platform::DeletePath(older);
    if (platform::RenamePath(path, older)) {
      file_ = platform::CreateFileReplacing(path);
    } else {
      file_ = platform::OpenFileAppending(path);
    }
  }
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
  // One byte more than fits, so that a cut is seen as one.
  char message[kLineBuffer + 1];
  if (std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
  std::size_t length = AppendEscaped(line, static_cast<std::size_t>(prefix), kMaxLineText, message);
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
