#pragma once
// The framing rules written the plain way, as the reference the tests compare
// the Framer with: the buffer grows by each read, terminated messages are cut
// first, then bare objects are searched from the start of what is left. Each
// read rescans the whole buffer, so it is only fit for short streams.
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
    for (std::size_t nul = buffer_.find('\0'); nul != std::string::npos; nul = buffer_.find('\0', start)) {
      if (nul > start) messages.emplace_back(buffer_, start, nul - start);
      start = nul + 1;
    }
    for (;;) {
      std::size_t brace = buffer_.find('{', start);
      if (brace == std::string::npos) break;
      start = brace;
      std::size_t end = ObjectEnd(brace);
      if (end == std::string::npos) break;
      messages.emplace_back(buffer_, brace, end + 1 - brace);
      start = end + 1;
    }
    buffer_.erase(0, start);
    return messages;
  }

 private:
  std::size_t ObjectEnd(std::size_t start) const {
    int depth = 0;
    bool inString = false;
    std::size_t backslashes = 0;
    for (std::size_t at = start; at < buffer_.size(); ++at) {
      char c = buffer_[at];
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
