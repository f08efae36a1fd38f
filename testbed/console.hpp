#pragma once
// The testbed's console: one command per line, one reply line per command,
// "ok ..." or "error: ...".
#include <functional>
#include <string>
#include <vector>

namespace testbed {

using Args = std::vector<std::string>;

struct Reply {
  bool ok = true;
  std::string text;  // after "ok " or "error: "
  [[nodiscard]] std::string Line() const;
};

[[nodiscard]] inline Reply Ok(std::string text = {}) { return Reply{true, std::move(text)}; }
[[nodiscard]] inline Reply Error(std::string text) { return Reply{false, std::move(text)}; }

struct Command {
  std::string name;     // first word, e.g. "window"
  std::string usage;    // e.g. "window hide|show|minimize|resize W H"
  std::function<Reply(const Args& args)> run;  // args after the name
};

class Console {
 public:
  explicit Console(std::vector<Command> commands);
  // Runs one line; quit is set when the line asked the game to end.
  [[nodiscard]] Reply Execute(const std::string& line, bool& quit) const;
  [[nodiscard]] std::string Help() const;

 private:
  std::vector<Command> commands_;
};

[[nodiscard]] Args SplitWords(const std::string& line);
// Parses a whole decimal integer; false on anything else.
[[nodiscard]] bool ParseInt(const std::string& text, long long& value);

}  // namespace testbed
