/*
 * Collects request bytes until a blank line ends the head, then checks the head strictly and
 * copies out the method, target and Host value. Feed gathers the bytes and calls Parse once, when
 * the end is found; the outcome stays in state_, and the parsed fields are to be used only when it
 * is Complete. The helpers work on views into the buffer, so whatever must outlive it is copied
 * into head_.
 */
#include "feed/http_request.hpp"

#include <algorithm>

namespace feed {
namespace {

bool IsTokenChar(char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// A line without its end: CRLF, or a lone LF as many clients tolerate.
std::string_view StripCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool HasControlBytes(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as control bytes
    // without this cast.
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t') || byte == 0x7F;
  });
}

}  // namespace

bool EqualsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view HttpRequestHead::Path() const {
  // The view points into target, so it lasts only as long as the head. For "/state?x=1" this is
  // "/state" and Query gives "x=1"; without a '?', find gives npos and the whole target is
  // returned.
  std::string_view target_view(target);
  return target_view.substr(0, target_view.find('?'));
}

std::string_view HttpRequestHead::Query() const {
  const std::size_t mark = target.find('?');
  return mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
}

HttpHeadReader::State HttpHeadReader::Feed(std::string_view bytes) {
  if (state_ != State::NeedMore) return state_;
  const std::size_t room = kMaxHeadBytes - buffer_.size();
  // The head ends at the first blank line; only the new bytes and the two
  // before them can complete one.
  const std::size_t from = buffer_.size() >= 2 ? buffer_.size() - 2 : 0;
  buffer_.append(bytes.substr(0, room));
  const std::size_t crlf = buffer_.find("\n\r\n", from);
  const std::size_t lf = buffer_.find("\n\n", from);
  // npos is the largest size_t, so min picks whichever ending was found, or the earlier of two.
  // "GET / HTTP/1.1\r\n\r\n" matches at 15, and 15 + 3 keeps all 18 bytes.
  const std::size_t end = std::min(crlf == std::string::npos ? std::string::npos : crlf + 3,
                                   lf == std::string::npos ? std::string::npos : lf + 2);
  if (end == std::string::npos) {
    // A head that ends exactly at the limit is still accepted; a full buffer without an end can
    // never complete.
    state_ = bytes.size() > room || buffer_.size() >= kMaxHeadBytes ? State::TooLarge : State::NeedMore;
    return state_;
  }
  // Bytes after the blank line are dropped.
  buffer_.resize(end);
  state_ = Parse();
  std::string().swap(buffer_);
  return state_;
}

HttpHeadReader::State HttpHeadReader::Parse() {
  std::string_view rest(buffer_);
  auto nextLine = [&rest]() {
    const std::size_t nl = rest.find('\n');
    std::string_view line = StripCr(rest.substr(0, nl));
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    return line;
  };
  // Request line: METHOD SP target SP HTTP/1.x
  const std::string_view requestLine = nextLine();
  const std::size_t firstSpace = requestLine.find(' ');
  const std::size_t lastSpace = requestLine.rfind(' ');
  // Equal positions mean a single space, as in "GET /", so the version is missing.
  if (firstSpace == std::string_view::npos || firstSpace == 0 || lastSpace == firstSpace) return State::Malformed;
  const std::string_view method = requestLine.substr(0, firstSpace);
  const std::string_view target = requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
  const std::string_view version = requestLine.substr(lastSpace + 1);
  if (!std::all_of(method.begin(), method.end(), IsTokenChar)) return State::Malformed;
  // A path and query: no blanks, tabs or control bytes.
  const bool targetBytesOk = std::all_of(target.begin(), target.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte != 0x7F;
  });
  // The target spans the first to the last space, so "GET /a b HTTP/1.1" yields "/a b" and is
  // refused here for its blank.
  if (target.empty() || target.front() != '/' || !targetBytesOk) {
    return State::Malformed;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return State::Malformed;
  head_.method = std::string(method);
  head_.target = std::string(target);

  for (std::string_view line = nextLine(); !line.empty(); line = nextLine()) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return State::Malformed;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return State::Malformed;
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    if (HasControlBytes(value)) return State::Malformed;
    if (EqualsNoCase(name, "Host")) {
      // A repeated Host overwrites the earlier value; the count lets FeedServer::Answer refuse
      // such a request.
      ++head_.hostCount;
      head_.host = std::string(value);
    }
  }
  return State::Complete;
}

}  // namespace feed
