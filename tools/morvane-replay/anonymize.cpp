#include "anonymize.hpp"

#include <algorithm>
#include <map>
#include <vector>

namespace replay {
namespace {

// The spans of the string values of "viewer" and of "name" (the names in a
// "viewers" list) in a message's bytes: [begin, end) inside the quotes.
std::vector<std::pair<std::size_t, std::size_t>> NameSpans(std::string_view bytes) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::string_view key : {std::string_view("\"viewer\""), std::string_view("\"name\"")}) {
    for (std::size_t at = bytes.find(key); at != std::string_view::npos; at = bytes.find(key, at + 1)) {
      std::size_t i = at + key.size();
      while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
      if (i >= bytes.size() || bytes[i] != ':') continue;
      ++i;
      while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t')) ++i;
      if (i >= bytes.size() || bytes[i] != '"') continue;
      const std::size_t begin = ++i;
      while (i < bytes.size() && bytes[i] != '"') i += bytes[i] == '\\' ? 2 : 1;
      if (i > bytes.size()) i = bytes.size();
      if (i > begin) spans.emplace_back(begin, i);
    }
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

class Pseudonyms {
 public:
  const std::string& Of(const std::string& name) {
    auto it = names_.find(name);
    if (it == names_.end()) it = names_.emplace(name, "viewer" + std::to_string(names_.size() + 1)).first;
    return it->second;
  }
  [[nodiscard]] const std::map<std::string, std::string>& All() const { return names_; }

 private:
  std::map<std::string, std::string> names_;
};

std::string ReplaceSpans(std::string_view bytes, Pseudonyms& pseudonyms) {
  std::string out;
  std::size_t at = 0;
  for (const auto& [begin, end] : NameSpans(bytes)) {
    if (begin < at) continue;
    out.append(bytes.substr(at, begin - at));
    out += pseudonyms.Of(std::string(bytes.substr(begin, end - begin)));
    at = end;
  }
  out.append(bytes.substr(at));
  return out;
}

// Whatever else still spells a name (a name inside another text).
std::string ReplaceLeftovers(std::string text, const Pseudonyms& pseudonyms) {
  for (const auto& [name, pseudonym] : pseudonyms.All()) {
    if (name.size() < 3) continue;
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + pseudonym.size())) {
      text.replace(at, name.size(), pseudonym);
    }
  }
  return text;
}

}  // namespace

std::optional<std::string> Anonymize(std::string_view content, ReadError& error) {
  std::optional<SessionFile> file = ReadSession(content, error);
  if (!file) return std::nullopt;
  Pseudonyms pseudonyms;
  // The names first, in the order they come, so that each gets its number.
  for (const SessionEvent& event : file->events) {
    if (event.kind == "in") (void)ReplaceSpans(event.Text("b"), pseudonyms);
  }
  std::string out = WriteObject(file->header) + "\n";
  for (SessionEvent& event : file->events) {
    for (auto& [key, value] : event.fields.members) {
      if (value.kind != JsonValue::Kind::String || (key != "b" && key != "text")) continue;
      if (event.kind == "in" && key == "b") value.text = ReplaceSpans(value.text, pseudonyms);
      value.text = ReplaceLeftovers(value.text, pseudonyms);
    }
    out += WriteObject(event.fields) + "\n";
  }
  return out;
}

}  // namespace replay
