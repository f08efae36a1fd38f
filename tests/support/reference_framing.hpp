#pragma once
// The framing rules written the plain way, as the reference the tests compare
// the Framer with: the buffer grows by each read and is read again from the
// start of what is left. A complete object is a message; loose bytes are one
// when a 0x00 ends them, and bytes before a "{" are dropped; a 0x00 inside an
// object that has not closed ends it. Each read rescans the whole buffer, so it
// is only fit for short streams.
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

class ReferenceFraming {
 public:
  std::vector<std::string> Feed(std::string_view bytes) {
    buffer_.append(bytes);
    std::vector<std::string> messages;
    std::size_t start = 0;
    for (;;) {
      const std::size_t next = buffer_.find_first_of(std::string_view("{\0", 2), start);
      if (next == std::string::npos) break;  // loose bytes wait
      if (buffer_[next] == '\0') {
        if (next > start) messages.emplace_back(buffer_, start, next - start);
        start = next + 1;
        continue;
      }
      start = next;  // loose bytes before the object are dropped
      const std::size_t end = ObjectEnd(next);
      if (end == std::string::npos) break;  // the object waits for its end
      if (buffer_[end] == '\0') {
        messages.emplace_back(buffer_, next, end - next);
      } else {
        messages.emplace_back(buffer_, next, end + 1 - next);
      }
      start = end + 1;
    }
    buffer_.erase(0, start);
    return messages;
  }

 private:
  // The index of the object's closing brace, or of a 0x00 that comes first.
  std::size_t ObjectEnd(std::size_t start) const {
    int depth = 0;
    bool inString = false;
    std::size_t backslashes = 0;
    for (std::size_t at = start; at < buffer_.size(); ++at) {
      char c = buffer_[at];
      if (c == '\0') return at;  // a terminator ends the object
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      bool escaped = backslashes % 2 == 1;
      backslashes = 0;
      if (c == '"') {
        if (!escaped) inString = !inString;
      } else if (!inString) {
        if (c == '{') {
          ++depth;
        } else if (c == '}' && --depth == 0) {
          return at;
        }
      }
    }
    return std::string::npos;
  }

  std::string buffer_;
};

}  // namespace testing_support
