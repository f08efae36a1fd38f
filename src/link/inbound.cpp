// The key-search rules by which the bridge reads the app's messages.
#include "link/inbound.hpp"

#include "link/text.hpp"
#include "support/bridge_config.hpp"
#include "support/logger.hpp"

namespace service {
namespace {

constexpr std::size_t kSkipTraceBytes = 160;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t SkipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

bool Qualifies(std::string_view json, std::size_t at) {
  while (at > 0) {
    char c = json[--at];
    if (IsBlank(c)) continue;
    return c == '{' || c == ',';
  }
  return false;
}

}  // namespace

std::string_view TrimSpace(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string ReadQuotedString(std::string_view json, std::size_t position) {
  std::size_t at = SkipBlanks(json, position);
  if (at >= json.size() || json[at] != '"') return {};
  std::string out;
  for (++at; at < json.size(); ++at) {
    char c = json[at];
    if (c == '\\') {
      if (at + 1 < json.size()) {
        out.push_back(json[++at]);
      } else {
        out.push_back(c);
      }
      continue;
    }
    if (c == '"') break;
    out.push_back(c);
  }
  return out;
}

std::string GetJsonValue(std::string_view json, std::string_view key, bool takeLast) {
  std::string pattern;
  pattern.reserve(key.size() + 3);
  pattern.push_back('"');
  pattern.append(key);
  pattern.append("\":");
  std::size_t found = std::string_view::npos;
  for (std::size_t at = json.find(pattern); at != std::string_view::npos; at = json.find(pattern, at + pattern.size())) {
    if (!Qualifies(json, at)) continue;
    found = at;
    if (!takeLast) break;
  }
  if (found == std::string_view::npos) return {};
  std::size_t value = SkipBlanks(json, found + pattern.size());
  if (value >= json.size()) return {};
  if (json[value] == '"') return ReadQuotedString(json, value);
  std::size_t end = json.find_first_of(",}]", value);
  if (end == std::string_view::npos) end = json.size();
  return std::string(TrimSpace(json.substr(value, end - value)));
}

bool TryParseInt(std::string_view text, std::int32_t& value) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at >= text.size()) return false;
  std::int64_t magnitude = 0;
  for (; at < text.size(); ++at) {
    char c = text[at];
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > 2147483648LL) return false;
  }
  std::int64_t number = negative ? -magnitude : magnitude;
  if (number > 2147483647LL) return false;
  value = static_cast<std::int32_t>(number);
  return true;
}

std::string ExtractParameters(std::string_view json) {
  constexpr std::string_view kKey = "\"parameters\":";
  std::size_t at = json.find(kKey);
  if (at == std::string_view::npos) return {};
  at = SkipBlanks(json, at + kKey.size());
  if (at >= json.size()) return {};
  if (json[at] == '[') {
    at = SkipBlanks(json, at + 1);
    if (at >= json.size()) return {};
    if (json[at] == '"') return ReadQuotedString(json, at);
    std::size_t end = json.find_first_of(",]", at);
    if (end == std::string_view::npos) end = json.size();
    return std::string(TrimSpace(json.substr(at, end - at)));
  }
  if (json[at] == '{') {
    constexpr std::string_view kValue = "\"value\":";
    std::size_t value = json.find(kValue, at);
    if (value == std::string_view::npos) return {};
    return ReadQuotedString(json, value + kValue.size());
  }
  return {};
}

std::string GetParameters(std::string_view json) {
  std::string parameters = ExtractParameters(json);
  if (!parameters.empty()) return parameters;
  std::string code = GetJsonValue(json, "code", false);
  std::size_t underscore = code.find('_');
  if (underscore != std::string::npos && (code.rfind("ccolorstore", 0) == 0 || code.rfind("colorstore", 0) == 0)) {
    return code.substr(underscore + 1);
  }
  return {};
}

std::string GetViewer(std::string_view json) {
  std::string viewer = GetJsonValue(json, "viewer", false);
  if (!viewer.empty()) return viewer;
  std::size_t viewers = json.find("\"viewers\":[");
  if (viewers == std::string_view::npos) return {};
  constexpr std::string_view kName = "\"name\":\"";
  std::size_t name = json.find(kName, viewers);
  if (name == std::string_view::npos) return {};
  std::size_t begin = name + kName.size();
  std::size_t end = json.find('"', begin);
  if (end == std::string_view::npos) return {};
  return std::string(json.substr(begin, end - begin));
}

void LogSkippedMessage(std::string_view reason, std::string_view message) {
  if (!support::Config().logTcpMessages()) return;
  std::string shown(CutForLog(message, kSkipTraceBytes));
  if (message.size() > kSkipTraceBytes) shown += "...";
  support::Logger::logNarrow(0, "[Stormbell] Skipped TCP message (" + TextForLog(reason) + "): " + TextForLog(shown));
}

}  // namespace service
