#pragma once
// The sim's commands (console lines, script lines, command-line requests):
// what each one sends to the bridge, or does.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// How long wait-ready holds the commands after it when no MS is given.
inline constexpr long long kWaitReadyMs = 60000;

enum class RequestKind { Start, Stop, State, Ping, Other };

// Bytes for the bridge, and what we follow up on.
struct Outgoing {
  std::string bytes;  // exactly what goes on the wire
  std::string shown;  // the message as the "sent" line shows it
  RequestKind kind = RequestKind::Other;
  bool tracked = false;  // an effect, state or ping request whose answer we wait for
  std::uint32_t id = 0;
  std::string code;
};

struct Action {
  enum class Kind { Send, Wait, WaitReady, Close, Status, Help, Quit };
  Kind kind = Kind::Help;
  Outgoing outgoing;     // Send
  std::int64_t waitMs = 0;  // Wait; WaitReady: the longest wait
};

class CommandReader {
 public:
  // One command line. Assigns request ids (increasing from 1 unless --id gives
  // one). Nothing, with error set, for bad input.
  std::optional<Action> Parse(std::string_view line, std::string& error);

 private:
  std::uint32_t TakeId(std::optional<std::uint32_t> given);

  std::uint32_t nextId_ = 1;
  std::map<std::uint32_t, std::string> codes_;  // code of each start, for stop
};

// The console commands, one per line.
[[nodiscard]] std::string CommandHelp();
// The words of a line; "double quotes" keep blanks in one word (\" and \\ inside).
[[nodiscard]] std::optional<std::vector<std::string>> SplitCommandWords(std::string_view line, std::string& error);
// TEXT with \0 \n \r \t \\ \xNN escapes turned into bytes.
[[nodiscard]] std::optional<std::string> UnescapeBytes(std::string_view text, std::string& error);
// Bytes as one printable line: control bytes and 0x7F as \xNN.
[[nodiscard]] std::string Printable(std::string_view bytes);
// Reads what a JSON request asks for (kind, id, code).
[[nodiscard]] Outgoing ClassifyJsonRequest(std::string_view json);

}  // namespace sim
