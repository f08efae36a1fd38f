#pragma once
// The bridge's one log file: "morvane_sb_tcp.log" beside the library (or in the
// local application-data folder), rotated to ".prev" at every start.
#include <atomic>
#include <cstdarg>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/files.hpp"

namespace support {

// Formats are checked as C99 printf formats on both builds (%zu, %llX): MinGW's
// C++ runtime formats with its own C99 printf, not the system's.
enum LogLevel : unsigned { kInfo = 0, kWarn = 1, kError = 2, kVerb = 3 };

[[nodiscard]] const char* LogLevelLabel(unsigned level);

// The release's version, from the project's version in the top CMakeLists.txt
// (the DLL's version resource carries the same).
inline constexpr const char* kBridgeVersion = MORVANE_SB_VERSION;
inline constexpr std::size_t kMaxLineText = 1022;

// The format checks of the log's printf-style calls. gcc needs the GNU forms
// named (MinGW's own printf would not take %zu or %lld); clang knows only printf.
#if defined(__clang__)
#define MORVANE_LOG_FORMAT(formatAt, argsAt) __attribute__((format(printf, formatAt, argsAt)))
#else
#define MORVANE_LOG_FORMAT(formatAt, argsAt) __attribute__((format(gnu_printf, formatAt, argsAt)))
#endif

// Where the log may live, in the order it is tried: beside the module (when its
// path is known), then "morvane-sb-tcp" in the local application-data folder.
// Each folder with its trailing separator.
[[nodiscard]] std::vector<platform::PathString> LogFolders(platform::ModuleHandle module);

// One log file with its mutex. The bridge uses the process-wide instance behind
// Logger; tests make their own.
class LogFile {
 public:
  // Opens beside the module, else in the fallback folder; once.
  void Open(platform::ModuleHandle module);
  void Log(unsigned level, const char* format, ...) MORVANE_LOG_FORMAT(3, 4);
  void LogV(unsigned level, const char* format, va_list args);
  // One line of text as it is, up to its first 0x00 byte. kind 1: connection
  // event (WARN); anything else: trace (VERB).
  void LogNarrow(int kind, std::string_view text);
  // Closes unless another thread is writing right now.
  void Close();
  // The process is ending and its other threads were ended wherever they
  // were: from now on a line is written only when no one holds the file.
  void BeginProcessExit() { processExiting_.store(true); }
  [[nodiscard]] bool IsOpen() const;
  // The folder of the log file, with its separator; empty until a log was opened.
  [[nodiscard]] platform::PathString Folder() const;

 private:
  bool OpenRotated(const platform::PathString& path);
  void WriteVersionLine();

  mutable std::mutex mutex_;
  std::atomic<bool> processExiting_{false};
  platform::File file_;
  platform::PathString folder_;
};

// The process-wide log.
struct Logger {
  static LogFile& instance();
  static void open(platform::ModuleHandle module) { instance().Open(module); }
  static void log(unsigned level, const char* format, ...) MORVANE_LOG_FORMAT(2, 3);
  static void logNarrow(int kind, std::string_view text) { instance().LogNarrow(kind, text); }
  static void close() { instance().Close(); }
};

}  // namespace support
