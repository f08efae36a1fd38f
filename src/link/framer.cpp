// The framer: terminated messages are taken whole, loose bytes wait for a
// "{" and an object is scanned for its closing brace, with the scan's state
// (depth, inside a string, escape) kept between reads.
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
  while (at < bytes.size()) {
    std::size_t nul = Find(bytes, '\0', at, bytes.size());
    if (nul == kNone) {
      TakeUnterminated(bytes.substr(at), out);
      break;
    }
    EndAtTerminator(bytes.substr(at, nul - at), out);
    at = nul + 1;
  }
  return out;
}

void Framer::EndAtTerminator(std::string_view segment, Framed& out) {
  switch (mode_) {
    case Mode::Loose:
    case Mode::Object:
      // Everything before a terminator is one message, whatever it holds.
      if (held_.size() + segment.size() > max_) {
        ++out.oversized;
        Drop();
      } else if (!held_.empty() || !segment.empty()) {
        Emit(segment, out);
      }
      break;
    case Mode::SkipObject: {
      // The skipped object ends at its closing brace, or at the terminator if
      // that comes first; what follows the brace is a message of its own.
      const std::size_t end = ScanObject(segment.data(), segment.size());
      if (end != kNone) {
        const std::string_view rest = segment.substr(end + 1);
        if (rest.size() > max_) {
          ++out.oversized;
        } else if (!rest.empty()) {
          out.messages.emplace_back(rest);
        }
      }
      break;
    }
    case Mode::SkipLoose:
      ++out.oversized;
      break;
  }
  mode_ = Mode::Loose;
  depth_ = 0;
  inString_ = false;
  escaped_ = false;
}

void Framer::TakeUnterminated(std::string_view tail, Framed& out) {
  while (!tail.empty()) {
    switch (mode_) {
      case Mode::Loose:
      case Mode::SkipLoose: {
        std::size_t brace = Find(tail, '{', 0, tail.size());
        if (brace == kNone) {
          if (mode_ == Mode::Loose) Hold(tail, out);
          return;
        }
        // Bytes before an object's "{" are no message.
        Drop();
        OpenObject();
        tail.remove_prefix(brace);
        break;
      }
      case Mode::Object:
      case Mode::SkipObject: {
        std::size_t end = ScanObject(tail.data(), tail.size());
        if (end == kNone) {
          if (mode_ == Mode::Object) Hold(tail, out);
          return;
        }
        if (mode_ == Mode::Object) {
          if (held_.size() + end + 1 > max_) {
            ++out.oversized;
            Drop();
          } else {
            Emit(tail.substr(0, end + 1), out);
          }
        }
        mode_ = Mode::Loose;
        tail.remove_prefix(end + 1);
        break;
      }
    }
  }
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
