// Framing of the received byte stream: messages end at a 0x00 byte, and a
// complete JSON object counts as a message even before its terminator arrives.
#include <exception>
#include <string>

#include "link/connector.hpp"
#include "link/text.hpp"

namespace service {
namespace {

// Position of the "}" that closes the object opening at start, or npos when the
// buffer ends first. Braces inside strings do not count; a quote preceded by an
// odd number of backslashes does not open or close a string.
std::size_t FindObjectEnd(const std::string& buffer, std::size_t start) {
  int depth = 0;
  bool inString = false;
  std::size_t backslashes = 0;
  for (std::size_t at = start; at < buffer.size(); ++at) {
    char c = buffer[at];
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
      } else if (c == '}') {
        if (--depth == 0) return at;
      }
    }
  }
  return std::string::npos;
}

void TraceRunError(const std::exception& e) {
  const char* what = e.what();
  std::string text = what != nullptr && what[0] != '\0' ? what : "Unknown exception";
  LogTrace(u"Run error: " + BytesToUtf16(text));
}

}  // namespace

std::vector<std::string> Connector::ExtractMessages(const char* data, std::size_t length) {
  recvBuffer_.append(data, length);
  std::vector<std::string> messages;
  std::size_t start = 0;
  for (std::size_t nul = recvBuffer_.find('\0'); nul != std::string::npos; nul = recvBuffer_.find('\0', start)) {
    if (nul > start) messages.emplace_back(recvBuffer_, start, nul - start);
    start = nul + 1;
  }
  for (;;) {
    std::size_t brace = recvBuffer_.find('{', start);
    if (brace == std::string::npos) break;  // what is left waits for more bytes
    start = brace;
    std::size_t end = FindObjectEnd(recvBuffer_, brace);
    if (end == std::string::npos) break;
    messages.emplace_back(recvBuffer_, brace, end + 1 - brace);
    start = end + 1;
  }
  recvBuffer_.erase(0, start);
  return messages;
}

void Connector::HandleReceived(const char* data, std::size_t length) {
  std::vector<std::string> messages;
  try {
    messages = ExtractMessages(data, length);
  } catch (const std::exception& e) {
    TraceRunError(e);
    return;
  }
  for (const std::string& message : messages) {
    try {
      HandleMessage(message);
    } catch (const std::exception& e) {
      // This message is lost; the ones after it in the same read are not.
      TraceRunError(e);
    }
  }
}

}  // namespace service
