/*
 * Turns one typed line into an Action for the caller to carry out: bytes to send, a wait or a
 * control step. Parse splits the line into words, picks the command by the first and checks its
 * arguments before it changes any state. Messages built from options go through JsonRequest, while
 * raw text is read by ClassifyJsonRequest to learn which request it is, if any. CommandReader
 * keeps two things from line to line, so their order matters: nextId_, which TakeId moves on, and
 * codes_, which lets a later stop name the code of the start it ends.
 */
#include "stormbell-sim/commands.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "link/protocol.hpp"
#include "platform/utf8.hpp"
#include "stormbell-sim/json.hpp"

namespace sim {
namespace {

// strtoll reports overflow only through errno, which it does not clear on success, hence the reset
// first. The check on end refuses trailing text: "12x" stops at the x. The value is written even
// when the result is false, so callers must not use it then.
bool ParseWhole(const std::string& text, long long min, long long max, long long& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0' && value >= min && value <= max;
}

// The ids the bridge accepts; the ones we choose start at 1.
constexpr long long kMaxId = service::kMaxRequestId;
// Bounds for durations and quantities, and for numbers given in quotes inside a raw request.
constexpr long long kMinInt = std::numeric_limits<std::int32_t>::min();
constexpr long long kMaxInt = std::numeric_limits<std::int32_t>::max();

// Skips the given number of words and returns the rest as typed, with its quotes, backslashes and
// inner blanks. One blank after the last skipped word is dropped, so with two blanks after "raw"
// the second is part of the text.
std::string Rest(std::string_view line, std::size_t words) {
  std::size_t at = 0;
  for (std::size_t w = 0; w < words; ++w) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
  }
  if (at < line.size()) ++at;  // the one blank after the command word
  return std::string(line.substr(std::min(at, line.size())));
}

// Makes a tracked message from finished JSON. The shown text is copied before the string is moved
// into bytes, and the closing 0x00 goes into bytes alone, so the display never contains it.
Outgoing JsonRequest(std::string json, RequestKind kind, std::uint32_t id, std::string code) {
  Outgoing out;
  out.shown = json;
  out.bytes = std::move(json);
  out.bytes.push_back('\0');
  out.kind = kind;
  out.tracked = true;
  out.id = id;
  out.code = std::move(code);
  return out;
}

}  // namespace

// A quote opens a quoted word only at the word's start: a"b c" gives the words a"b and c". The
// closing quote ends the word even without a blank after it, so "a"b gives a and b. A pair of
// quotes with nothing between them gives an empty word, which still counts as an argument.
std::optional<std::vector<std::string>> SplitCommandWords(std::string_view line, std::string& error) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    std::string word;
    if (line[at] == '"') {
      ++at;
      bool closed = false;
      while (at < line.size()) {
        char c = line[at++];
        if (c == '"') {
          closed = true;
          break;
        }
        // Inside quotes a backslash is dropped only before a quote or another backslash; elsewhere
        // it stays, so \n remains two characters here. In a word without quotes each backslash
        // stays.
        if (c == '\\' && at < line.size() && (line[at] == '"' || line[at] == '\\')) c = line[at++];
        word.push_back(c);
      }
      if (!closed) {
        error = "unterminated quote";
        return std::nullopt;
      }
    } else {
      while (at < line.size() && line[at] != ' ' && line[at] != '\t') word.push_back(line[at++]);
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Works on the text after the command word, not on split words, so a backslash is undone just
// once. A zero byte is an ordinary character of the result, so callers must go by its size and not
// by a terminator.
std::optional<std::string> UnescapeBytes(std::string_view text, std::string& error) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char c = text[at];
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (++at >= text.size()) {
      error = "a backslash ends the text (write \\\\ for one backslash)";
      return std::nullopt;
    }
    switch (text[at]) {
      case '0': out.push_back('\0'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case '\\': out.push_back('\\'); break;
      case 'x': {
        auto hex = [](char h) -> int {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        // Here at is on the x, so both at + 1 and at + 2 must lie inside the text. For \x41 the
        // digits are 4 and 1, and 4 * 16 + 1 gives 65, the letter A; the loop's own step then
        // passes the second digit.
        if (at + 2 >= text.size()) {
          error = "\\x needs two hex digits";
          return std::nullopt;
        }
        int hi = hex(text[at + 1]), lo = hex(text[at + 2]);
        if (hi < 0 || lo < 0) {
          error = "\\x needs two hex digits";
          return std::nullopt;
        }
        out.push_back(static_cast<char>(hi * 16 + lo));
        at += 2;
        break;
      }
      default:
        error = std::string("unknown escape \\") + text[at] + " (use \\0 \\n \\r \\t \\\\ \\xNN)";
        return std::nullopt;
    }
  }
  return out;
}

// For display only, as it cannot be undone: a backslash passes unchanged, so a zero byte and the
// typed characters \x00 look alike. Bytes from 0x80 up pass too, which keeps UTF-8 text readable.
std::string Printable(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would count
    // as control characters.
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

namespace {

// Bytes that are not UTF-8 become U+FFFD, one per byte, so that the rest of the
// request can still be read (the bridge must answer it all the same).
std::string MendUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The loop has no step of its own, so both branches must move at forward.
  for (std::size_t at = 0; at < text.size();) {
    const platform::utf8::Sequence s = platform::utf8::DecodeAt(text, at);
    if (s.wellFormed) {
      out.append(text.substr(at, s.length));
      at += s.length;
    } else {
      platform::utf8::AppendUtf8(out, platform::utf8::kReplacement);
      at += platform::utf8::Take(s, platform::utf8::Malformed::kOneByte, text.size() - at);
    }
  }
  return out;
}

// A whole number, bare or in quotes (the protocol allows both).
std::optional<long long> WholeNumber(const JsonValue* value) {
  if (value == nullptr) return std::nullopt;
  // A bare number is not held to the 32-bit bounds that a quoted one must meet; the caller checks
  // the range of the id, and an unknown type ends in its default case.
  if (value->kind == JsonValue::Kind::Number) return value->AsInteger();
  long long number = 0;
  if (value->kind == JsonValue::Kind::String && ParseWhole(value->text, kMinInt, kMaxInt, number)) return number;
  return std::nullopt;
}

}  // namespace

// Fills in the kind, id and code but neither the bytes nor the shown text, which the caller must
// set. Each early return leaves tracked unset, and it is set last, once the type and the id have
// both been accepted.
Outgoing ClassifyJsonRequest(std::string_view json) {
  // Read as the app means it, with our own JSON reader rather than the
  // bridge's key search, so that a fault in the bridge's reading shows as a
  // wrong or missing answer: one JSON object whose "type" and "id" are whole
  // numbers. Anything else is a message the bridge need not answer.
  Outgoing out;
  std::string error;
  // The mended copy serves this reading alone; raw sends the text as it was typed, bad bytes
  // included.
  const std::optional<JsonValue> message = ParseJson(MendUtf8(json), error);
  if (!message || message->kind != JsonValue::Kind::Object) return out;
  const std::optional<long long> type = WholeNumber(message->Find("type"));
  const std::optional<long long> id = WholeNumber(message->Find("id"));
  if (!type || !id || *id < 0 || *id > kMaxId) return out;
  switch (*type) {
    case service::kRequestStartType0:
    case service::kRequestStart:
      out.kind = RequestKind::Start;
      break;
    case service::kRequestStop:
      out.kind = RequestKind::Stop;
      break;
    case service::kRequestPing:
      out.kind = RequestKind::Ping;
      break;
    case service::kRequestGameState:
      out.kind = RequestKind::State;
      break;
    default:
      return out;
  }
  out.id = static_cast<std::uint32_t>(*id);
  const JsonValue* code = message->Find("code");
  if (code != nullptr && code->kind == JsonValue::Kind::String) out.code = code->text;
  // A stop whose code is missing, empty or not a string is noted under this name.
  if (out.kind == RequestKind::Stop && out.code.empty()) out.code = "stopall";
  out.tracked = true;
  return out;
}

// Gives out an id and keeps the counter above it. With nextId_ at 5, a given 9 returns 9 and the
// next free id is 10; a given 3 then returns 3 and leaves the counter at 10. A given id is not
// checked for earlier use, and after the wrap to 1 the chosen ids repeat as well.
std::uint32_t CommandReader::TakeId(std::optional<std::uint32_t> given) {
  std::uint32_t id = given ? *given : nextId_;
  if (id >= nextId_) nextId_ = id + 1;
  if (nextId_ > kMaxId) nextId_ = 1;  // ids stay within what the bridge accepts
  return id;
}

// Returns nullopt with the reason in error when the line cannot be used. Ids are taken only after
// the arguments have passed, so a mistyped command uses up none.
std::optional<Action> CommandReader::Parse(std::string_view line, std::string& error) {
  auto words = SplitCommandWords(line, error);
  if (!words) return std::nullopt;
  if (words->empty()) {
    error = "empty command (try help)";
    return std::nullopt;
  }
  const std::string name = (*words)[0];
  std::vector<std::string> args(words->begin() + 1, words->end());
  Action action;
  // Send is the default for the commands that make a message; the waiting and control commands
  // below replace it.
  action.kind = Action::Kind::Send;

  // Options of the form --name VALUE after the positional words.
  struct Option {
    const char* name;
    long long min, max;
    std::optional<long long> value;
    std::optional<std::string> text;
    bool isText = false;
  };
  // Reads name and value in pairs after the positional words. The word after a name is its value
  // whatever it looks like: --viewer --id sets the viewer to "--id". A repeated option overwrites
  // the earlier value, and a surplus positional word is reported as an unknown option.
  auto parseOptions = [&](std::size_t positional, std::vector<Option>& options) -> bool {
    if (args.size() < positional) {
      error = "missing arguments (try help)";
      return false;
    }
    for (std::size_t i = positional; i < args.size(); i += 2) {
      Option* match = nullptr;
      for (Option& o : options) {
        if (args[i] == o.name) match = &o;
      }
      if (match == nullptr) {
        error = "unknown option '" + args[i] + "' for " + name;
        return false;
      }
      if (i + 1 >= args.size()) {
        error = std::string(match->name) + " needs a value";
        return false;
      }
      if (match->isText) {
        match->text = args[i + 1];
        continue;
      }
      long long v = 0;
      if (!ParseWhole(args[i + 1], match->min, match->max, v)) {
        error = std::string(match->name) + " needs a whole number from " + std::to_string(match->min) + " to " +
                std::to_string(match->max) + ", not '" + args[i + 1] + "'";
        return false;
      }
      match->value = v;
    }
    return true;
  };
  auto givenId = [](const Option& o) -> std::optional<std::uint32_t> {
    if (!o.value) return std::nullopt;
    return static_cast<std::uint32_t>(*o.value);
  };

  if (name == "start") {
    // The code below reads these by index, so their order here is fixed: options[3] must stay
    // --id.
    std::vector<Option> options{{"--viewer", 0, 0, {}, {}, true},
                                {"--duration", kMinInt, kMaxInt},
                                {"--quantity", kMinInt, kMaxInt},
                                {"--id", 0, kMaxId}};
    // The code must come first: an option in its place would otherwise be sent as the effect's
    // code.
    if (args.empty() || args[0].rfind("--", 0) == 0) {
      error = "start needs an effect code: start CODE [--viewer NAME] [--duration MS] [--quantity N] [--id N]";
      return std::nullopt;
    }
    if (!parseOptions(1, options)) return std::nullopt;
    const std::string& code = args[0];
    std::uint32_t id = TakeId(givenId(options[3]));
    // Options that were not given leave their keys out altogether. With id 7, start fog --duration
    // 5000 gives {"id":7,"type":1,"code":"fog","duration":5000}.
    std::string json = "{\"id\":" + std::to_string(id) + ",\"type\":1,\"code\":" + JsonQuote(code);
    if (options[0].text) json += ",\"viewer\":" + JsonQuote(*options[0].text);
    if (options[1].value) json += ",\"duration\":" + std::to_string(*options[1].value);
    if (options[2].value) json += ",\"quantity\":" + std::to_string(*options[2].value);
    json += "}";
    // Kept for a later stop with this id. A second start under the same id replaces the code.
    codes_[id] = code;
    action.outgoing = JsonRequest(json, RequestKind::Start, id, code);
    return action;
  }
  // The id is that of an earlier start, so it does not go through TakeId and the counter stays
  // where it is.
  if (name == "stop") {
    std::vector<Option> options{{"--code", 0, 0, {}, {}, true}};
    long long id = 0;
    if (args.empty() || !ParseWhole(args[0], 0, kMaxId, id)) {
      error = "stop needs the id of the start request it ends: stop ID [--code CODE]";
      return std::nullopt;
    }
    if (!parseOptions(1, options)) return std::nullopt;
    auto known = codes_.find(static_cast<std::uint32_t>(id));
    // A code given here wins over the remembered one, even an empty one: --code "" sends the stop
    // without a "code" key. An id that no start has used also goes out without it. The entry stays
    // in codes_, so the same stop can be sent again.
    std::string code = options[0].text ? *options[0].text : known != codes_.end() ? known->second : "";
    std::string json = "{\"id\":" + std::to_string(id) + ",\"type\":2";
    if (!code.empty()) json += ",\"code\":" + JsonQuote(code);
    json += "}";
    action.outgoing = JsonRequest(json, RequestKind::Stop, static_cast<std::uint32_t>(id), code);
    return action;
  }
  if (name == "state" || name == "ping") {
    std::vector<Option> options{{"--id", 0, kMaxId}};
    if (!parseOptions(0, options)) return std::nullopt;
    std::uint32_t id = TakeId(givenId(options[0]));
    const bool state = name == "state";
    std::string json = "{\"id\":" + std::to_string(id) + ",\"type\":" + (state ? "253" : "240") + "}";
    action.outgoing = JsonRequest(json, state ? RequestKind::State : RequestKind::Ping, id, "");
    return action;
  }
  if (name == "raw") {
    // Taken from the line itself, since splitting into words would have removed quotes and blanks
    // that belong to the JSON.
    std::string text = Rest(line, 1);
    if (text.empty()) {
      error = "raw needs the text to send: raw JSON";
      return std::nullopt;
    }
    Outgoing out = ClassifyJsonRequest(text);
    // A typed id counts as used, so ids chosen later start above it, and a typed start can be
    // ended with stop just like one made by the start command.
    if (out.tracked) {
      (void)TakeId(out.id);
      if (out.kind == RequestKind::Start) codes_[out.id] = out.code;
    }
    out.shown = text;
    out.bytes = text;
    out.bytes.push_back('\0');
    action.outgoing = std::move(out);
    return action;
  }
  if (name == "bytes") {
    std::string text = Rest(line, 1);
    auto bytes = UnescapeBytes(text, error);
    if (!bytes) return std::nullopt;
    if (bytes->empty()) {
      error = "bytes needs the text to send: bytes TEXT";
      return std::nullopt;
    }
    // The kind, id and tracked flag keep their defaults, even when the bytes happen to form a
    // valid request.
    action.outgoing.bytes = *bytes;
    action.outgoing.shown = Printable(*bytes);
    return action;
  }
  if (name == "flood") {
    long long size = 0;
    if (args.size() != 1 || !ParseWhole(args[0], 64, 1LL << 32, size)) {
      error = "flood needs a number of bytes from 64 to 4294967296: flood BYTES";
      return std::nullopt;
    }
    // One object of that size, a long text inside, and no terminator after it.
    std::string& bytes = action.outgoing.bytes;
    // This opening is 39 bytes long. For the smallest size, 64, the text is filled with 23 x up to
    // 62 bytes, and the closing quote and brace make 64. The lower limit must stay above the
    // opening and closing together, or the resize would cut into the keys. The whole message is
    // built in memory, up to 4 GiB.
    bytes = R"({"id":0,"type":1,"code":"flood","pad":")";
    bytes.resize(static_cast<std::size_t>(size) - 2, 'x');
    bytes += "\"}";
    action.outgoing.shown = "(one message of " + std::to_string(size) + " bytes, no terminator)";
    return action;
  }
  if (name == "wait") {
    long long ms = 0;
    // The upper limit is 24 hours in milliseconds.
    if (args.size() != 1 || !ParseWhole(args[0], 0, 86'400'000, ms)) {
      error = "wait needs a number of milliseconds: wait MS";
      return std::nullopt;
    }
    action.kind = Action::Kind::Wait;
    action.waitMs = ms;
    return action;
  }
  if (name == "wait-ready") {
    // The default stands unless a number is given. CommandHelp spells it out as a figure, so a
    // change to the constant needs one there too.
    long long ms = kWaitReadyMs;
    if (args.size() > 1 || (args.size() == 1 && !ParseWhole(args[0], 0, 86'400'000, ms))) {
      error = "wait-ready takes at most a number of milliseconds: wait-ready [MS]";
      return std::nullopt;
    }
    action.kind = Action::Kind::WaitReady;
    action.waitMs = ms;
    return action;
  }
  // Shared by the commands without arguments, so that a stray word is an error: quit now is
  // refused and does not quit.
  auto noArgs = [&](Action::Kind kind) -> std::optional<Action> {
    if (!args.empty()) {
      error = name + " takes no arguments";
      return std::nullopt;
    }
    action.kind = kind;
    return action;
  };
  if (name == "close") return noArgs(Action::Kind::Close);
  if (name == "status") return noArgs(Action::Kind::Status);
  if (name == "help") return noArgs(Action::Kind::Help);
  if (name == "quit") return noArgs(Action::Kind::Quit);
  error = "unknown command '" + name + "' (try help)";
  return std::nullopt;
}

// Written by hand apart from Parse, so a new command or option must be added in both places. The
// doubled backslashes print as single ones.
std::string CommandHelp() {
  return "commands:\n"
         "  start CODE [--viewer NAME] [--duration MS] [--quantity N] [--id N]\n"
         "                     ask for an effect (type 1)\n"
         "  stop ID [--code CODE]  end the timed effect that start request ID began (type 2)\n"
         "  state [--id N]     ask for the game state (type 253)\n"
         "  ping [--id N]      a keep-alive message (type 240)\n"
         "  raw TEXT           send TEXT as it is, followed by 0x00\n"
         "  bytes TEXT         send exactly TEXT, escapes \\0 \\n \\r \\t \\\\ \\xNN, no 0x00 added\n"
         "  flood BYTES        send one object of BYTES bytes (a long text inside) without 0x00\n"
         "  wait MS            hold the following commands for MS milliseconds\n"
         "  wait-ready [MS]    hold the following commands until the bridge reports the\n"
         "                     game Ready (state 1), at most MS ms (default 60000)\n"
         "  close              drop the bridge's connection (it connects again)\n"
         "  status             print what is still waiting for an answer\n"
         "  help               this list\n"
         "  quit               end (with the summary)\n"
         "Request ids count up from 1 unless --id gives one. Quote a word that has\n"
         "blanks: --viewer \"Ann Lee\".\n";
}

}  // namespace sim
