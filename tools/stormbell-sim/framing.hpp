#pragma once
// What the bridge sends, cut at its 0x00 terminators and checked.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "stormbell-sim/json.hpp"

namespace sim {

class InboundFramer {
 public:
  // The messages completed by these bytes, without their terminators.
  std::vector<std::string> Feed(const char* data, std::size_t size);
  // Bytes after the last terminator (a message cut off when the link ends).
  [[nodiscard]] const std::string& Partial() const { return buffer_; }
  void Reset() { buffer_.clear(); }

 private:
  std::string buffer_;
};

// Empty when the message is one JSON object (and then fills value), else what is wrong.
[[nodiscard]] std::string CheckMessage(std::string_view message, JsonValue& value);

}  // namespace sim
