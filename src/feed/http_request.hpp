#pragma once
// The head of an HTTP/1.x request, read as its bytes arrive: the request line
// and the headers, bounded in size. The feed answers GET only and reads no
// body, so the head is all it needs.
#include <cstddef>
#include <string>
#include <string_view>

namespace feed {

// The request line and headers together may take this many bytes, their
// final blank line included.
inline constexpr std::size_t kMaxHeadBytes = 8192;

struct HttpRequestHead {
  std::string method;
  std::string target;  // as sent: path and query
  std::string host;    // the Host header's value, trimmed; empty when missing
  int hostCount = 0;   // Host headers seen
  [[nodiscard]] std::string_view Path() const;   // the target up to its '?'
  [[nodiscard]] std::string_view Query() const;  // after the '?', or empty
};

// ASCII letters compared without their case, as HTTP compares header names
// and host names.
[[nodiscard]] bool EqualsNoCase(std::string_view a, std::string_view b);

class HttpHeadReader {
 public:
  enum class State { NeedMore, Complete, TooLarge, Malformed };

  // Takes the next bytes; once Complete, TooLarge or Malformed, further bytes
  // change nothing.
  State Feed(std::string_view bytes);
  [[nodiscard]] State state() const { return state_; }
  [[nodiscard]] const HttpRequestHead& head() const { return head_; }

 private:
  State Parse();

  State state_ = State::NeedMore;
  std::string buffer_;
  HttpRequestHead head_;
};

}  // namespace feed
