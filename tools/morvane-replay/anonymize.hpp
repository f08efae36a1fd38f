#pragma once
// A recording made fit to share. In every message the app sent, each string
// that the bridge does not read (as an id, a type, a code, a duration, a
// quantity or an effect's parameter) gets a stable pseudonym: "viewer1",
// "viewer2", ... in the order they first appear, the same text the same
// pseudonym. Keys, numbers, the bridge's own answers and every other line stay
// as they are. A pseudonym is never a text the file already holds, and a text
// that is not UTF-8 gets one that is not UTF-8 either (its name followed by the
// byte 0xFF), so that the bridge turns it away as it did. The copy replays as
// the original does.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "session_file.hpp"

namespace replay {

// The copy's content; empty (with error set) when the file cannot be read.
[[nodiscard]] std::optional<std::string> Anonymize(std::string_view content, ReadError& error);

// One message from the app with its strings replaced as Anonymize does, the
// pseudonyms kept in names (text -> pseudonym) and never one of taken.
class MessageAnonymizer {
 public:
  // Texts a pseudonym must never be.
  void Reserve(std::string_view text) { taken_.emplace(text); }
  [[nodiscard]] std::string Rewrite(std::string_view message);

 private:
  const std::string& PseudonymOf(std::string_view raw);

  std::map<std::string, std::string, std::less<>> names_;
  std::set<std::string, std::less<>> taken_;
  std::uint64_t next_ = 1;
};

// Each string's text (between its quotes, as it stands) in a message, keys included.
void ForEachString(std::string_view message, const std::function<void(std::string_view raw)>& visit);

}  // namespace replay
