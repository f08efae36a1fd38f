#include "testbed/console.hpp"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace testbed {

std::string Reply::Line() const {
  if (ok) return text.empty() ? "ok" : "ok " + text;
  return "error: " + text;
}

Console::Console(std::vector<Command> commands) : commands_(std::move(commands)) {}

Args SplitWords(const std::string& line) {
  Args words;
  std::istringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

bool ParseInt(const std::string& text, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0';
}

std::string Console::Help() const {
  std::string text = "commands:";
  for (const Command& c : commands_) text += " [" + c.usage + "]";
  return text + " [help] [quit]";
}

Reply Console::Execute(const std::string& line, bool& quit) const {
  quit = false;
  Args words = SplitWords(line);
  if (words.empty()) return Error("empty command (try help)");
  const std::string name = words.front();
  words.erase(words.begin());
  if (name == "quit") {
    quit = true;
    return Ok();
  }
  if (name == "help") return Ok(Help());
  for (const Command& c : commands_) {
    if (c.name == name) {
      try {
        return c.run(words);
      } catch (const std::exception& e) {
        return Error(e.what());
      }
    }
  }
  return Error("unknown command '" + name + "' (try help)");
}

}  // namespace testbed
