#pragma once
// Cutting the app's byte stream into messages. A complete JSON object is a
// message, with or without a 0x00 after it, so two objects before one 0x00 are
// two messages, never one that mixes their fields. Bytes outside any object are
// a message when a 0x00 ends them (bytes before a "{" are dropped), and a 0x00
// inside an object that has not closed ends it there. The scan keeps its state across reads, so each byte is looked at once
// whatever the size of the message, and no message grows past a cap: a longer
// one is skipped whole, up to its terminator or the end of its object.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "link/protocol.hpp"

namespace service {

struct Framed {
  std::vector<std::string> messages;  // in stream order, without terminators
  int oversized = 0;                  // messages found over the cap, skipped
};

class Framer {
 public:
  explicit Framer(std::size_t maxMessageBytes = kMaxMessageBytes) : max_(maxMessageBytes) {}

  // The messages that these bytes complete.
  [[nodiscard]] Framed Feed(std::string_view bytes);
  // Bytes kept for the message in progress, and the memory they take.
  [[nodiscard]] std::size_t Buffered() const { return held_.size(); }
  [[nodiscard]] std::size_t Capacity() const { return held_.capacity(); }

 private:
  enum class Mode {
    Loose,       // no object open: bytes wait for a 0x00 or the next "{"
    Object,      // inside an object that began with held_'s first byte
    SkipObject,  // inside an object over the cap: scanned, not kept
    SkipLoose,   // loose bytes over the cap: dropped; a message if a 0x00 ends them
  };

  // Index of the "}" that closes the open object within data, or npos.
  std::size_t ScanObject(const char* data, std::size_t size);
  // Loose bytes that a 0x00 ends: with what is held, one message (or one skipped).
  void EndLoose(std::string_view segment, Framed& out);
  // The last bytes of an object (up to its brace or a 0x00): with what is held,
  // one message, or one skipped over the cap.
  void EndObject(std::string_view last, Framed& out);
  void ResetScan();
  // Appends to held_, or starts skipping when the message would pass the cap.
  void Hold(std::string_view bytes, Framed& out);
  void Emit(std::string_view last, Framed& out);
  void Drop();
  void OpenObject();

  std::size_t max_;
  std::string held_;
  Mode mode_ = Mode::Loose;
  int depth_ = 0;
  bool inString_ = false;
  bool escaped_ = false;  // after an odd number of backslashes
};

}  // namespace service
