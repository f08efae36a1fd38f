#pragma once
// Cutting the app's byte stream into messages. A 0x00 byte ends a message and
// whatever came before it since the previous message is that message; a
// complete JSON object that has arrived without its terminator is a message
// too. The scan keeps its state across reads, so each byte is looked at once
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
  // The bytes before a 0x00: with what is held, one message (or one skipped).
  void EndAtTerminator(std::string_view segment, Framed& out);
  // Bytes without a 0x00: objects found in them, the rest kept or skipped.
  void TakeUnterminated(std::string_view tail, Framed& out);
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
