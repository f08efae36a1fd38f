#include "anonymize.hpp"

#include <array>
#include <vector>

#include "link/inbound.hpp"
#include "platform/utf8.hpp"

namespace replay {
namespace {

// Put in a string's place to ask whether the bridge reads that string.
constexpr std::string_view kProbe = "morvane-anonymize-probe";

// A string in a message: its text between the quotes, and whether a colon
// follows it (a key).
struct StringToken {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool key = false;
};

// The message's strings as the bridge's key search sees them: a quote opens
// one, a backslash takes the byte after it, the next quote closes it.
std::vector<StringToken> StringTokens(std::string_view message) {
  std::vector<StringToken> tokens;
  for (std::size_t at = 0; at < message.size();) {
    if (message[at] != '"') {
      ++at;
      continue;
    }
    StringToken token;
    token.begin = ++at;
    while (at < message.size() && message[at] != '"') at += message[at] == '\\' ? 2 : 1;
    token.end = std::min(at, message.size());
    at = token.end + 1;
    std::size_t next = at;
    while (next < message.size() && (message[next] == ' ' || message[next] == '\t' || message[next] == '\r' ||
                                     message[next] == '\n')) {
      ++next;
    }
    token.key = next < message.size() && message[next] == ':';
    tokens.push_back(token);
  }
  return tokens;
}

// What the bridge reads of a message, each as it reads it.
bool BridgeReads(std::string_view message) {
  const std::array<std::string, 6> read{
      service::GetJsonValue(message, "id", true),       service::GetJsonValue(message, "type", true),
      service::GetJsonValue(message, "code", false),    service::GetJsonValue(message, "duration", false),
      service::GetJsonValue(message, "quantity", false), service::GetParameters(message)};
  for (const std::string& value : read) {
    if (value == kProbe) return true;
  }
  return false;
}

// The text as the bridge takes it out of its quotes: a backslash gives the byte after it.
std::string Unquoted(std::string_view raw) {
  std::string out;
  for (std::size_t at = 0; at < raw.size(); ++at) {
    if (raw[at] == '\\' && at + 1 < raw.size()) ++at;
    out += raw[at];
  }
  return out;
}

}  // namespace

void ForEachString(std::string_view message, const std::function<void(std::string_view raw)>& visit) {
  for (const StringToken& token : StringTokens(message)) visit(message.substr(token.begin, token.end - token.begin));
}

const std::string& MessageAnonymizer::PseudonymOf(std::string_view raw) {
  auto it = names_.find(raw);
  if (it != names_.end()) return it->second;
  const bool utf8 = platform::utf8::IsWellFormed(Unquoted(raw));
  std::string pseudonym;
  do {
    pseudonym = "viewer" + std::to_string(next_++);
    if (!utf8) pseudonym += '\xFF';
  } while (taken_.count(pseudonym) != 0);
  taken_.insert(pseudonym);
  return names_.emplace(std::string(raw), std::move(pseudonym)).first->second;
}

std::string MessageAnonymizer::Rewrite(std::string_view message) {
  std::string out;
  std::size_t at = 0;
  for (const StringToken& token : StringTokens(message)) {
    const std::string_view raw = message.substr(token.begin, token.end - token.begin);
    if (token.key || raw.empty()) continue;
    std::string probed(message);
    probed.replace(token.begin, token.end - token.begin, kProbe);
    if (BridgeReads(probed)) continue;
    out.append(message.substr(at, token.begin - at));
    out += PseudonymOf(raw);
    at = token.end;
  }
  out.append(message.substr(at));
  return out;
}

std::optional<std::string> Anonymize(std::string_view content, ReadError& error) {
  std::optional<SessionFile> file = ReadSession(content, error);
  if (!file) return std::nullopt;
  MessageAnonymizer anonymizer;
  // Every text the messages hold, so that no pseudonym is one of them.
  for (const SessionEvent& event : file->events) {
    if (event.kind == "in") ForEachString(event.Text("b"), [&](std::string_view raw) { anonymizer.Reserve(raw); });
  }
  std::string out = WriteObject(file->header) + "\n";
  for (SessionEvent& event : file->events) {
    if (event.kind == "in") {
      for (auto& [key, value] : event.fields.members) {
        if (key == "b" && value.kind == JsonValue::Kind::String) value.text = anonymizer.Rewrite(value.text);
      }
    }
    out += WriteObject(event.fields) + "\n";
  }
  return out;
}

}  // namespace replay
