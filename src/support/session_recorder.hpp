#pragma once
// The flight recorder: the session's file (one per session beside the log, see
// session_files.hpp), JSON Lines. The first line
// names the format and what the session ran on; every later line is one thing
// that decided or showed what the bridge did, stamped with the milliseconds
// since the bridge started ("t") and the worker's cycle ("c").
//
// Any thread notes a line; it goes into a bounded buffer under a short lock.
// The worker writes the buffer out once per cycle (Flush): no thread waits on
// the disk while holding the buffer. A full buffer drops the line and counts
// it; the count goes into the file at the next write. At the size cap one last
// line says the recording stopped; a folder that cannot be written, or a write
// that fails (a full disk), gives one WARN and the recording stops there. The
// bridge does the same either way.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace support {

// The first line's "version": raised whenever a line changes what it means.
inline constexpr int kSessionFormatVersion = 2;
inline constexpr std::string_view kSessionFormatName = "morvane-session";

// Appends bytes as the text of a JSON string, quotes included: each byte is the
// character of its value, printable ASCII as it is (quote and backslash
// escaped), every other byte as \u00XX. The file is ASCII; a reader gets the
// exact bytes back by taking each character's value as one byte.
void AppendJsonBytes(std::string& out, std::string_view bytes);

// The fields of one line after its stamps: {"t":..,"c":..,"e":"<kind>",...}.
class SessionLine {
 public:
  explicit SessionLine(std::string_view kind);
  SessionLine& Num(std::string_view key, std::int64_t value);
  SessionLine& Text(std::string_view key, std::string_view bytes);
  [[nodiscard]] const std::string& Fields() const { return fields_; }

 private:
  std::string fields_;
};

class SessionRecorder {
 public:
  // Milliseconds on a monotonic clock; tests pass their own.
  using Clock = std::function<std::int64_t()>;
  static constexpr std::size_t kBufferBytes = std::size_t{256} << 10;

  SessionRecorder();
  explicit SessionRecorder(Clock clock, std::size_t bufferBytes = kBufferBytes);
  SessionRecorder(const SessionRecorder&) = delete;
  SessionRecorder& operator=(const SessionRecorder&) = delete;

  // Starts the session's file at path, which must not exist yet, with the
  // first line: the format, then headerFields (a JSON object's members,
  // without braces). False when it cannot be written (one WARN line) or when
  // something is at the path already (no line: the caller tries another name).
  bool Open(const platform::PathString& path, std::string_view headerFields, std::uint64_t capBytes);
  [[nodiscard]] bool Recording() const { return recording_.load(); }

  // Milliseconds since the recorder was made (the bridge's start).
  [[nodiscard]] std::int64_t ElapsedMs() const { return clock_() - start_; }
  // The worker begins a cycle whose clock reads tMs: {"t":tMs,"c":n}.
  void BeginCycle(std::int64_t tMs);
  [[nodiscard]] std::uint64_t Cycle() const { return cycle_.load(); }

  // Any thread: one line, or a count of the dropped ones when the buffer is full.
  void Note(const SessionLine& line);
  // The worker, once per cycle: one write of what the buffer holds.
  void Flush();
  // The session's end: its closing line, written out, the file closed.
  void Close();
  // The same at the process's end, when the system has already ended every
  // other thread: a lock one of them held is given up on, never waited for
  // (the file then ends without its closing line).
  void CloseAtProcessExit();

  [[nodiscard]] std::uint64_t Dropped() const;

 private:
  void AppendLocked(std::string_view fields, std::int64_t t);
  // Under both locks: the buffer, with the count of dropped lines, into writing_.
  void TakeBufferLocked();
  // Under the file's lock: writing_ written out.
  void WriteOut();
  void Stop(const char* why);

  Clock clock_;
  std::int64_t start_ = 0;
  std::size_t bufferBytes_;
  std::atomic<bool> recording_{false};
  std::atomic<std::uint64_t> cycle_{0};

  mutable std::mutex bufferLock_;  // the buffer, the counts, the cap
  std::string buffer_;
  std::uint64_t dropped_ = 0;
  std::uint64_t droppedNoted_ = 0;
  std::uint64_t accepted_ = 0;  // bytes taken so far, the first line included
  std::uint64_t capBytes_ = 0;
  bool capReached_ = false;

  std::mutex fileLock_;  // the file: the worker's flush and the close
  platform::File file_;
  std::string writing_;
};

}  // namespace support
