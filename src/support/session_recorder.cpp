#include "support/session_recorder.hpp"

#include <chrono>
#include <utility>

#include "support/logger.hpp"

namespace support {
namespace {

// Room kept under the cap for the line that says the recording stopped.
constexpr std::uint64_t kStopLineRoom = 96;

std::int64_t SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void AppendKey(std::string& out, std::string_view key) {
  out += ",\"";
  out += key;
  out += "\":";
}

}  // namespace

void AppendJsonBytes(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  out += '"';
}

SessionLine::SessionLine(std::string_view kind) {
  fields_.reserve(64);
  AppendKey(fields_, "e");
  AppendJsonBytes(fields_, kind);
}

SessionLine& SessionLine::Num(std::string_view key, std::int64_t value) {
  AppendKey(fields_, key);
  fields_ += std::to_string(value);
  return *this;
}

SessionLine& SessionLine::Text(std::string_view key, std::string_view bytes) {
  AppendKey(fields_, key);
  AppendJsonBytes(fields_, bytes);
  return *this;
}

SessionRecorder::SessionRecorder() : SessionRecorder(SteadyMs) {}

SessionRecorder::SessionRecorder(Clock clock, std::size_t bufferBytes)
    : clock_(std::move(clock)), bufferBytes_(bufferBytes) {
  start_ = clock_();
}

bool SessionRecorder::Open(const platform::PathString& path, std::string_view headerFields, std::uint64_t capBytes) {
  std::lock_guard file(fileLock_);
  if (recording_.load() || file_.IsOpen()) return false;
  file_ = platform::CreateFileNew(path);
  if (!file_.IsOpen() && platform::PathExistsError(path) == 0) return false;  // taken: another name
  std::string first = "{\"format\":\"";
  first += kSessionFormatName;
  first += "\",\"version\":" + std::to_string(kSessionFormatVersion);
  if (!headerFields.empty()) first += "," + std::string(headerFields);
  first += "}\n";
  if (!file_.IsOpen() || !file_.Write(first.data(), first.size())) {
    file_.Close();
    Logger::log(kWarn, "session recording off: '%s' cannot be written", platform::Narrow(path).c_str());
    return false;
  }
  {
    std::lock_guard lock(bufferLock_);
    accepted_ = first.size();
    capBytes_ = capBytes;
  }
  recording_.store(true);
  return true;
}

void SessionRecorder::AppendLocked(std::string_view fields, std::int64_t t) {
  buffer_ += "{\"t\":";
  buffer_ += std::to_string(t);
  buffer_ += ",\"c\":";
  buffer_ += std::to_string(cycle_.load());
  buffer_ += fields;
  buffer_ += "}\n";
}

void SessionRecorder::BeginCycle(std::int64_t tMs) {
  // Counted under the lock: no other thread's line carries the new cycle
  // before the cycle's own line.
  std::lock_guard lock(bufferLock_);
  cycle_.fetch_add(1);
  if (!recording_.load() || capReached_) return;
  const std::size_t before = buffer_.size();
  AppendLocked({}, tMs);
  accepted_ += buffer_.size() - before;
}

void SessionRecorder::Note(const SessionLine& line) {
  if (!recording_.load()) return;
  bool reachedCap = false;
  {
    std::lock_guard lock(bufferLock_);
    if (capReached_) return;
    const std::int64_t t = ElapsedMs();
    if (buffer_.size() + line.Fields().size() + 32 > bufferBytes_) {
      ++dropped_;
      return;
    }
    const std::size_t before = buffer_.size();
    AppendLocked(line.Fields(), t);
    const std::uint64_t added = buffer_.size() - before;
    if (capBytes_ != 0 && accepted_ + added + kStopLineRoom > capBytes_) {
      buffer_.resize(before);
      AppendLocked(SessionLine("stopped").Text("why", "size cap").Fields(), t);
      capReached_ = true;
      reachedCap = true;
    } else {
      accepted_ += added;
    }
  }
  if (reachedCap) {
    Logger::log(kWarn, "session recording stopped at its size cap (%llu MB); the bridge goes on unchanged",
                static_cast<unsigned long long>(capBytes_ >> 20));
  }
}

std::uint64_t SessionRecorder::Dropped() const {
  std::lock_guard lock(bufferLock_);
  return dropped_;
}

void SessionRecorder::TakeBufferLocked() {
  if (dropped_ != droppedNoted_) {
    // Written in place of the lines it counts, however full the buffer is.
    AppendLocked(SessionLine("dropped").Num("n", static_cast<std::int64_t>(dropped_ - droppedNoted_)).Fields(),
                 ElapsedMs());
    droppedNoted_ = dropped_;
  }
  writing_.clear();
  writing_.swap(buffer_);
}

void SessionRecorder::WriteOut() {
  if (writing_.empty() || !file_.IsOpen()) return;
  if (!file_.Write(writing_.data(), writing_.size())) Stop("a write failed (is the disk full?)");
}

void SessionRecorder::Flush() {
  if (!recording_.load()) return;
  std::lock_guard file(fileLock_);
  {
    std::lock_guard lock(bufferLock_);
    TakeBufferLocked();
  }
  WriteOut();
}

void SessionRecorder::Stop(const char* why) {
  recording_.store(false);
  file_.Close();
  Logger::log(kWarn, "session recording stopped: %s; the bridge goes on unchanged", why);
}

void SessionRecorder::Close() {
  if (!recording_.load()) return;
  {
    std::lock_guard lock(bufferLock_);
    if (!capReached_) AppendLocked(SessionLine("end").Fields(), ElapsedMs());
    capReached_ = true;
  }
  Flush();
  std::lock_guard file(fileLock_);
  recording_.store(false);
  file_.Close();
}

void SessionRecorder::CloseAtProcessExit() {
  if (!recording_.load()) return;
  std::unique_lock file(fileLock_, std::try_to_lock);
  if (!file.owns_lock()) return;
  {
    std::unique_lock lock(bufferLock_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (!capReached_) AppendLocked(SessionLine("end").Fields(), ElapsedMs());
    capReached_ = true;
    TakeBufferLocked();
  }
  WriteOut();
  recording_.store(false);
  file_.Close();
}

}  // namespace support
