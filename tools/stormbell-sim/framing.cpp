#include "stormbell-sim/framing.hpp"

namespace sim {

std::vector<std::string> InboundFramer::Feed(const char* data, std::size_t size) {
  buffer_.append(data, size);
  std::vector<std::string> messages;
  std::size_t start = 0;
  for (std::size_t nul = buffer_.find('\0'); nul != std::string::npos; nul = buffer_.find('\0', start)) {
    messages.emplace_back(buffer_, start, nul - start);
    start = nul + 1;
  }
  buffer_.erase(0, start);
  return messages;
}

std::string CheckMessage(std::string_view message, JsonValue& value) {
  if (message.empty()) return "empty message (two 0x00 bytes in a row)";
  std::string error;
  auto parsed = ParseJson(message, error);
  if (!parsed) return "not valid JSON: " + error;
  if (parsed->kind != JsonValue::Kind::Object) return "not a JSON object";
  value = std::move(*parsed);
  return {};
}

}  // namespace sim
