// The framer: one pass over the bytes. Loose bytes wait for a "{" or a 0x00;
// an object is scanned for its closing brace, with the scan's state (depth,
// inside a string, escape) kept between reads, and a 0x00 ends whatever is
// open. So where a read ends never changes what the messages are.
#include "link/framer.hpp"

#include <cstring>

namespace service {
namespace {

constexpr std::size_t kNone = std::string_view::npos;

std::size_t Find(std::string_view text, char c, std::size_t from, std::size_t to) {
  if (from >= to) return kNone;
  const void* at = std::memchr(text.data() + from, c, to - from);
  return at == nullptr ? kNone : static_cast<std::size_t>(static_cast<const char*>(at) - text.data());
}

}  // namespace

Framed Framer::Feed(std::string_view bytes) {
  Framed out;
  std::size_t at = 0;
  std::size_t nul = kNone;  // the next 0x00 at or after at, once looked for
  bool nulKnown = false;
  while (at < bytes.size()) {
    if (!nulKnown || (nul != kNone && nul < at)) {
      nul = Find(bytes, '\0', at, bytes.size());
      nulKnown = true;
    }
    const std::size_t stop = nul == kNone ? bytes.size() : nul;
    if (mode_ == Mode::Loose || mode_ == Mode::SkipLoose) {
      const std::size_t brace = Find(bytes, '{', at, stop);
      if (brace != kNone) {
        // Bytes before an object's "{" are no message.
        Drop();
        OpenObject();
        at = brace;
        continue;
      }
      if (nul == kNone) {
        if (mode_ == Mode::Loose) Hold(bytes.substr(at), out);
        break;
      }
      EndLoose(bytes.substr(at, nul - at), out);
      at = nul + 1;
      continue;
    }
    // Inside an object: it ends at its closing brace, or at a terminator that
    // comes first.
    const std::size_t close = ScanObject(bytes.data() + at, stop - at);
    if (close != kNone) {
      if (mode_ == Mode::Object) EndObject(bytes.substr(at, close + 1), out);
      ResetScan();
      at += close + 1;
      continue;
    }
    if (nul == kNone) {
      if (mode_ == Mode::Object) Hold(bytes.substr(at), out);
      break;
    }
    if (mode_ == Mode::Object) EndObject(bytes.substr(at, nul - at), out);
    ResetScan();
    at = nul + 1;
  }
  return out;
}

void Framer::EndLoose(std::string_view segment, Framed& out) {
  if (mode_ == Mode::SkipLoose || held_.size() + segment.size() > max_) {
    ++out.oversized;
    Drop();
  } else if (!held_.empty() || !segment.empty()) {
    // Any bytes before a terminator are a message, whatever they hold.
    Emit(segment, out);
  }
  ResetScan();
}

void Framer::EndObject(std::string_view last, Framed& out) {
  if (held_.size() + last.size() > max_) {
    ++out.oversized;
    Drop();
  } else {
    Emit(last, out);
  }
}

void Framer::ResetScan() {
  mode_ = Mode::Loose;
  depth_ = 0;
  inString_ = false;
  escaped_ = false;
}

void Framer::Hold(std::string_view bytes, Framed& out) {
  if (held_.size() + bytes.size() <= max_) {
    held_.append(bytes);
    return;
  }
  Drop();
  if (mode_ == Mode::Object) {
    ++out.oversized;  // an object: a message, skipped from here to its end
    mode_ = Mode::SkipObject;
  } else {
    mode_ = Mode::SkipLoose;  // a message only if a terminator ends it
  }
}

void Framer::Emit(std::string_view last, Framed& out) {
  if (held_.empty()) {
    out.messages.emplace_back(last);
    return;
  }
  held_.append(last);
  out.messages.push_back(std::move(held_));
  held_ = std::string();
}

void Framer::Drop() { std::string().swap(held_); }

void Framer::OpenObject() {
  mode_ = Mode::Object;
  depth_ = 0;
  inString_ = false;
  escaped_ = false;
}

std::size_t Framer::ScanObject(const char* data, std::size_t size) {
  const std::string_view text(data, size);
  std::size_t quote = 0;  // the next '"' at or after a position inside a string
  bool quoteKnown = false;
  for (std::size_t at = 0; at < size;) {
    if (inString_ && !escaped_) {
      // Inside a string only a quote or a backslash matters: jump to the next.
      if (!quoteKnown || quote < at) {
        quote = Find(text, '"', at, size);
        if (quote == kNone) quote = size;
        quoteKnown = true;
      }
      std::size_t backslash = Find(text, '\\', at, quote);
      at = backslash == kNone ? quote : backslash;
      if (at >= size) break;
    }
    const char c = data[at++];
    if (c == '\\') {
      escaped_ = !escaped_;
      continue;
    }
    const bool escaped = escaped_;
    escaped_ = false;
    if (c == '"') {
      if (!escaped) inString_ = !inString_;
    } else if (!inString_) {
      if (c == '{') {
        ++depth_;
      } else if (c == '}' && --depth_ == 0) {
        return at - 1;
      }
    }
  }
  return kNone;
}

}  // namespace service
