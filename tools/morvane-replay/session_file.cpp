/*
 * Turns the text of a recording into a SessionFile in one forward pass, and can write a parsed
 * object back as text. ReadSession cuts the content at newlines and gives each whole line to
 * ParseObject, whose Reader builds a tree of JsonValue by recursive descent. The first line
 * becomes the header and sets the version; later lines go through ReadEvent, which checks them
 * against the kKinds table and makes a SessionEvent. Rules that span lines, such as the order of
 * cycles and times, are checked in ReadSession, so a line can pass ReadEvent and still make the
 * file unusable.
 */
#include "session_file.hpp"

#include <array>

#include "support/session_recorder.hpp"

namespace replay {
namespace {

// Recordings of the first version (before arrivals were noted) still replay.
constexpr int kOldestVersion = 1;

// A cursor over one line: at_ is the next byte to read and never moves back. A read that fails may
// have moved it and half filled its output, so a failure must end the whole parse, as ParseObject
// does by dropping the value. The text is a view and must outlive the Reader.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Members are appended in the order of the text. A repeated key is kept as a second member, and
  // Find then returns the first. A comma must be followed by another key, so {"a":1,} fails at the
  // closing brace.
  bool Object(JsonValue& out, int depth) {
    Blanks();
    if (!Take('{')) return false;
    out.kind = JsonValue::Kind::Object;
    Blanks();
    if (Take('}')) return true;
    for (;;) {
      Blanks();
      std::string key;
      if (!String(key)) return false;
      Blanks();
      if (!Take(':')) return false;
      JsonValue value;
      if (!Value(value, depth)) return false;
      out.members.push_back(JsonMember{std::move(key), std::move(value)});
      Blanks();
      if (Take(',')) continue;
      return Take('}');
    }
  }

  bool AtEnd() {
    Blanks();
    return at_ == text_.size();
  }

 private:
  // Chooses by the first character and tries a number when nothing else fits. An array therefore
  // fails in Number, which finds no digit at the bracket. A fraction such as 1.5 is read as 1, and
  // Object then fails on the point, which is neither a comma nor a closing brace.
  bool Value(JsonValue& out, int depth) {
    Blanks();
    if (at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '"') {
      out.kind = JsonValue::Kind::String;
      return String(out.text);
    }
    // Bounds the recursion: the outermost object is at depth 0, nested ones may reach depth 4, and
    // a brace met inside an object at depth 4 fails.
    if (c == '{') return depth < 4 && Object(out, depth + 1);
    if (Word("true")) {
      out.kind = JsonValue::Kind::Bool;
      out.flag = true;
      return true;
    }
    if (Word("false")) {
      out.kind = JsonValue::Kind::Bool;
      return true;
    }
    // The kind is Null from the start, so nothing is set here; like the false case above, this
    // relies on the caller passing a fresh value.
    if (Word("null")) return true;
    return Number(out);
  }

  bool Number(JsonValue& out) {
    bool negative = Take('-');
    std::size_t digits = 0;
    std::uint64_t value = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      // Eighteen digits reach at most 999999999999999999, which fits std::int64_t with either
      // sign, so neither the sum nor the negation can overflow. Leading zeros count as digits too.
      if (++digits > 18) return false;
      value = value * 10 + static_cast<std::uint64_t>(text_[at_++] - '0');
    }
    if (digits == 0) return false;
    out.kind = JsonValue::Kind::Number;
    out.number = negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return true;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Each character's value is one byte (the recorder writes bytes so); a
  // character past 0xFF, which it never writes, is taken as its UTF-8 bytes.
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // The cast matters where char is signed: a raw byte from 0x80 up would be negative there and
      // be refused as a control character.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (at_ + 4 > text_.size()) return false;
          unsigned code = 0;
          for (int i = 0; i < 4; ++i) {
            const int h = Hex(text_[at_++]);
            if (h < 0) return false;
            code = code << 4 | static_cast<unsigned>(h);
          }
          if (code <= 0xFF) {
            out += static_cast<char>(code);
          } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
          }
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // Moves on only after a match, so Value can try several words from the same place. What follows
  // the word is left to Object: truex matches here and fails there on the x.
  bool Word(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  // The carriage return counts as a blank so that lines ending in CRLF still parse. A newline
  // needs no case, since ReadSession has already cut the lines there.
  void Blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\r')) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

void WriteValue(std::string& out, const JsonValue& value) {
  switch (value.kind) {
    case JsonValue::Kind::String: support::AppendJsonBytes(out, value.text); break;
    case JsonValue::Kind::Number: out += std::to_string(value.number); break;
    case JsonValue::Kind::Bool: out += value.flag ? "true" : "false"; break;
    case JsonValue::Kind::Null: out += "null"; break;
    case JsonValue::Kind::Object: out += WriteObject(value); break;
  }
}

// What each kind of line must carry beyond "t" and "c": a string (s) or a number (n).
struct KindRule {
  // The first letter of a field is its type and not part of the name: "nkeep" asks for a number
  // under "keep". Unused places are empty views, which ReadEvent skips. "apply" fills all four, so
  // a kind with five fields needs a larger array.
  std::string_view kind;
  std::array<std::string_view, 4> fields;
};
// The row count is part of the type: a row too many does not compile, and a count too high leaves
// rows with an empty kind that RuleOf could match.
constexpr std::array<KindRule, 17> kKinds{{
    {"in", {"sb"}},
    {"arrive", {"nid", "nr"}},
    {"out", {"sb"}},
    {"up", {"nn"}},
    {"down", {"swhy"}},
    {"g", {"sk", "nv", "nn"}},
    {"apply", {"scode", "nq", "nkeep", "nr"}},
    {"undo", {"scode", "nr"}},
    {"take", {"nid"}},
    {"ask", {"nid"}},
    {"state", {"nv"}},
    {"key", {"skey"}},
    {"journal", {"sstatus", "stext"}},
    {"unload", {}},
    {"stopped", {"swhy"}},
    {"dropped", {"nn"}},
    {"end", {}},
}};

// Null for a name outside the table. That includes "cycle", so a line cannot claim that kind
// through its "e".
const KindRule* RuleOf(std::string_view kind) {
  for (const KindRule& rule : kKinds) {
    if (rule.kind == kind) return &rule;
  }
  return nullptr;
}

bool IsNumber(const JsonValue* value) { return value != nullptr && value->kind == JsonValue::Kind::Number; }

// The event of one line, or what is wrong with it.
std::optional<SessionEvent> ReadEvent(const JsonValue& object, int line, std::string& what) {
  SessionEvent event;
  event.line = line;
  const JsonValue* t = object.Find("t");
  const JsonValue* c = object.Find("c");
  // A negative "c" must be refused before the cast to unsigned below, which would turn it into a
  // huge cycle number.
  if (!IsNumber(t) || !IsNumber(c) || t->number < 0 || c->number < 0) {
    what = "no \"t\" and \"c\"";
    return std::nullopt;
  }
  event.t = t->number;
  event.c = static_cast<std::uint64_t>(c->number);
  const JsonValue* e = object.Find("e");
  if (e == nullptr) {
    if (object.members.size() != 2) {
      what = "a cycle's line has only \"t\" and \"c\"";
      return std::nullopt;
    }
    event.kind = "cycle";
  } else {
    if (e->kind != JsonValue::Kind::String) {
      what = "\"e\" is not a string";
      return std::nullopt;
    }
    const KindRule* rule = RuleOf(e->text);
    if (rule == nullptr) {
      what = "unknown event \"" + e->text + "\"";
      return std::nullopt;
    }
    // Members that the rule does not name are let through and stay readable in the event's fields.
    for (std::string_view field : rule->fields) {
      if (field.empty()) continue;
      const JsonValue* value = object.Find(field.substr(1));
      const bool fits = value != nullptr && (field[0] == 's' ? value->kind == JsonValue::Kind::String
                                                             : value->kind == JsonValue::Kind::Number);
      if (!fits) {
        what = "\"" + e->text + "\" without its \"" + std::string(field.substr(1)) + "\"";
        return std::nullopt;
      }
    }
    event.kind = e->text;
  }
  event.fields = object;
  return event;
}

}  // namespace

// The pointer leads into members, so it holds only while this value lives and its members are not
// changed.
const JsonValue* JsonValue::Find(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<JsonValue> ParseObject(std::string_view text) {
  Reader reader(text);
  JsonValue value;
  if (!reader.Object(value, 0) || !reader.AtEnd()) return std::nullopt;
  return value;
}

std::string WriteObject(const JsonValue& object) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : object.members) {
    if (!first) out += ',';
    first = false;
    support::AppendJsonBytes(out, key);
    out += ':';
    WriteValue(out, value);
  }
  out += '}';
  return out;
}

// A missing key, a value of another type and an empty string all give the same result; Has tells
// whether the key is there.
std::string SessionEvent::Text(std::string_view key) const {
  const JsonValue* value = fields.Find(key);
  return value != nullptr && value->kind == JsonValue::Kind::String ? value->text : std::string();
}

std::int64_t SessionEvent::Number(std::string_view key, std::int64_t fallback) const {
  const JsonValue* value = fields.Find(key);
  return IsNumber(value) ? value->number : fallback;
}

std::optional<SessionFile> ReadSession(std::string_view content, ReadError& error) {
  SessionFile file;
  int line = 0;
  // A byte-order mark that an editor put before the first line.
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  std::uint64_t lastCycle = 0;
  std::int64_t lastT = 0;
  // A final newline leaves the content empty and ends the loop, so a whole file gets no cutLine.
  // An empty line in between is not an object and fails the read.
  while (!content.empty()) {
    ++line;
    const std::size_t end = content.find('\n');
    if (end == std::string_view::npos) {
      // The game ended in the middle of this line's write.
      file.cutLine = line;
      break;
    }
    const std::string_view text = content.substr(0, end);
    content.remove_prefix(end + 1);
    const std::optional<JsonValue> object = ParseObject(text);
    if (!object) {
      error = {line, "not a JSON object"};
      return std::nullopt;
    }
    if (line == 1) {
      const JsonValue* format = object->Find("format");
      const JsonValue* version = object->Find("version");
      if (format == nullptr || format->text != support::kSessionFormatName || !IsNumber(version)) {
        error = {line, "not a session recording (its first line names no \"format\" and \"version\")"};
        return std::nullopt;
      }
      if (version->number < kOldestVersion || version->number > support::kSessionFormatVersion) {
        error = {line, "format version " + std::to_string(version->number) + " (this replay reads versions " +
                           std::to_string(kOldestVersion) + " to " + std::to_string(support::kSessionFormatVersion) +
                           ")"};
        return std::nullopt;
      }
      file.header = *object;
      file.version = static_cast<int>(version->number);
      continue;
    }
    // A cut fragment after the closing line is still accepted, because the loop ends on it before
    // this check.
    if (file.endLine != 0 || file.stoppedLine != 0) {
      error = {line, "a line after the recording's last"};
      return std::nullopt;
    }
    std::string what;
    std::optional<SessionEvent> event = ReadEvent(*object, line, what);
    if (!event) {
      error = {line, what};
      return std::nullopt;
    }
    // Several events may share a cycle. Times may fall up to 1000 behind the highest so far: after
    // 5000, 4000 passes and 3999 does not.
    if (event->c < lastCycle || event->t < lastT - 1000) {
      error = {line, "its cycle or time runs backwards"};
      return std::nullopt;
    }
    lastCycle = event->c;
    // Keeps the highest time and not the latest, so that small steps back cannot add up to a large
    // one.
    lastT = std::max(lastT, event->t);
    if (event->kind == "end") file.endLine = line;
    // Later "dropped" lines stay in events but are not added here, so droppedCount is no total for
    // the file.
    if (event->kind == "dropped" && file.droppedLine == 0) {
      file.droppedLine = line;
      file.droppedCount = event->Number("n");
    }
    if (event->kind == "cycle") ++file.cycles;
    if (event->kind == "arrive" && file.version < 2) {
      error = {line, "an \"arrive\" line in a version 1 file"};
      return std::nullopt;
    }
    if (event->kind == "stopped") file.stoppedLine = line;
    file.events.push_back(std::move(*event));
  }
  // Covers empty content and a first line without its newline. A whole first line alone is
  // accepted and gives a file with no events.
  if (line == 0 || (line == 1 && file.cutLine == 1)) {
    error = {1, "no first line"};
    return std::nullopt;
  }
  return file;
}

}  // namespace replay
