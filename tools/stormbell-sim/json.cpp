#include "stormbell-sim/json.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/utf8.hpp"

namespace sim {
namespace {

constexpr int kMaxDepth = 256;

class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> Document(std::string& error) {
    SkipSpace();
    JsonValue value;
    if (!Value(value, 0)) {
      error = error_ + " at byte " + std::to_string(at_);
      return std::nullopt;
    }
    SkipSpace();
    if (at_ != text_.size()) {
      error = "unexpected text after the value at byte " + std::to_string(at_);
      return std::nullopt;
    }
    return value;
  }

 private:
  bool Fail(const char* what) {
    error_ = what;
    return false;
  }
  bool AtEnd() const { return at_ >= text_.size(); }
  char Peek() const { return text_[at_]; }
  void SkipSpace() {
    while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++at_;
  }
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return Fail("invalid literal");
    at_ += word.size();
    return true;
  }

  bool Value(JsonValue& out, int depth) {
    if (depth > kMaxDepth) return Fail("nested too deeply");
    if (AtEnd()) return Fail("unexpected end of text");
    switch (Peek()) {
      case '{': return Object(out, depth);
      case '[': return Array(out, depth);
      case '"': out.kind = JsonValue::Kind::String; return String(out.text);
      case 't': out.kind = JsonValue::Kind::Bool; out.boolean = true; return Literal("true");
      case 'f': out.kind = JsonValue::Kind::Bool; out.boolean = false; return Literal("false");
      case 'n': out.kind = JsonValue::Kind::Null; return Literal("null");
      default: out.kind = JsonValue::Kind::Number; return Number(out.text);
    }
  }

  bool Object(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::Object;
    ++at_;
    SkipSpace();
    if (!AtEnd() && Peek() == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      SkipSpace();
      if (AtEnd() || Peek() != '"') return Fail("expected a quoted key");
      std::string key;
      if (!String(key)) return false;
      SkipSpace();
      if (AtEnd() || Peek() != ':') return Fail("expected ':' after a key");
      ++at_;
      SkipSpace();
      JsonValue value;
      if (!Value(value, depth + 1)) return false;
      out.members.emplace_back(std::move(key), std::move(value));
      SkipSpace();
      if (AtEnd()) return Fail("unterminated object");
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      if (Peek() == '}') {
        ++at_;
        return true;
      }
      return Fail("expected ',' or '}' in an object");
    }
  }

  bool Array(JsonValue& out, int depth) {
    out.kind = JsonValue::Kind::Array;
    ++at_;
    SkipSpace();
    if (!AtEnd() && Peek() == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      SkipSpace();
      JsonValue value;
      if (!Value(value, depth + 1)) return false;
      out.items.push_back(std::move(value));
      SkipSpace();
      if (AtEnd()) return Fail("unterminated array");
      if (Peek() == ',') {
        ++at_;
        continue;
      }
      if (Peek() == ']') {
        ++at_;
        return true;
      }
      return Fail("expected ',' or ']' in an array");
    }
  }

  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

  bool Number(std::string& out) {
    std::size_t begin = at_;
    if (!AtEnd() && Peek() == '-') ++at_;
    if (AtEnd() || !IsDigit(Peek())) return Fail("invalid value");
    if (Peek() == '0') {
      ++at_;
    } else {
      while (!AtEnd() && IsDigit(Peek())) ++at_;
    }
    if (!AtEnd() && Peek() == '.') {
      ++at_;
      if (AtEnd() || !IsDigit(Peek())) return Fail("invalid number");
      while (!AtEnd() && IsDigit(Peek())) ++at_;
    }
    if (!AtEnd() && (Peek() == 'e' || Peek() == 'E')) {
      ++at_;
      if (!AtEnd() && (Peek() == '+' || Peek() == '-')) ++at_;
      if (AtEnd() || !IsDigit(Peek())) return Fail("invalid number");
      while (!AtEnd() && IsDigit(Peek())) ++at_;
    }
    out.assign(text_.substr(begin, at_ - begin));
    return true;
  }

  static int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool Hex4(unsigned& value) {
    if (text_.size() - at_ < 4) return Fail("short \\u escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      int d = HexDigit(text_[at_ + static_cast<std::size_t>(i)]);
      if (d < 0) return Fail("invalid \\u escape");
      value = value * 16 + static_cast<unsigned>(d);
    }
    at_ += 4;
    return true;
  }

  // One UTF-8 character of a string's raw text.
  bool Utf8Char(std::string& out) {
    platform::utf8::Sequence s = platform::utf8::DecodeAt(text_, at_);
    if (!s.wellFormed) return Fail("invalid UTF-8");
    out.append(text_.substr(at_, s.length));
    at_ += s.length;
    return true;
  }

  bool String(std::string& out) {
    ++at_;  // opening quote
    for (;;) {
      if (AtEnd()) return Fail("unterminated string");
      auto c = static_cast<unsigned char>(Peek());
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return Fail("control character in a string");
      if (c >= 0x80) {
        if (!Utf8Char(out)) return false;
        continue;
      }
      ++at_;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (AtEnd()) return Fail("unterminated string");
      char e = Peek();
      ++at_;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned cp = 0;
          if (!Hex4(cp)) return false;
          if (platform::utf8::IsHighSurrogate(cp)) {
            unsigned low = 0;
            if (text_.substr(at_, 2) != "\\u") return Fail("lone surrogate in \\u escape");
            at_ += 2;
            if (!Hex4(low)) return false;
            if (!platform::utf8::IsLowSurrogate(low)) return Fail("lone surrogate in \\u escape");
            cp = platform::utf8::JoinSurrogates(cp, low);
          } else if (platform::utf8::IsLowSurrogate(cp)) {
            return Fail("lone surrogate in \\u escape");
          }
          platform::utf8::AppendUtf8(out, cp);
          break;
        }
        default: return Fail("invalid escape in a string");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::string error_;
};

}  // namespace

const JsonValue* JsonValue::Find(std::string_view key) const {
  const JsonValue* found = nullptr;
  for (const auto& [name, value] : members) {
    if (name == key) found = &value;
  }
  return found;
}

std::optional<std::int64_t> JsonValue::AsInteger() const {
  if (kind != Kind::Number || text.find_first_of(".eE") != std::string::npos) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == nullptr || *end != '\0') return std::nullopt;
  return value;
}

std::optional<JsonValue> ParseJson(std::string_view text, std::string& error) {
  return Parser(text).Document(error);
}

std::string JsonQuote(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '\0') continue;  // it would end the message
    // The bridge takes the byte after a backslash as it is: "\n" would reach
    // it as "n". Only the quote and the backslash need one.
    if (ch == '"' || ch == '\\') out.push_back('\\');
    out.push_back(ch);
  }
  out += '"';
  return out;
}

}  // namespace sim
