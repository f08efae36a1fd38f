#include "testbed/reply_fields.hpp"

#include <limits>

#include "testbed/console.hpp"

namespace testbed {
namespace {

std::optional<int> WholeInt(const std::string& text) {
  long long value = 0;
  if (!ParseInt(text, value) || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

}  // namespace

Fields ParseFields(std::string_view line) {
  Fields fields;
  for (const std::string& word : SplitWords(std::string(line))) {
    if (auto eq = word.find('='); eq != std::string::npos) fields[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return fields;
}

Fields ParseReplyFields(std::string_view reply) {
  std::string_view first = reply.substr(0, reply.find_first_of(" \t\r\n"));
  if (first != "ok") return {};
  return ParseFields(reply.substr(first.size()));
}

std::optional<std::string> FieldText(const Fields& fields, const std::string& key) {
  auto it = fields.find(key);
  if (it == fields.end()) return std::nullopt;
  return it->second;
}

std::optional<long long> FieldNumber(const Fields& fields, const std::string& key) {
  auto text = FieldText(fields, key);
  long long value = 0;
  if (!text || !ParseInt(*text, value)) return std::nullopt;
  return value;
}

std::optional<std::pair<int, int>> FieldPair(const Fields& fields, const std::string& key, char separator) {
  auto text = FieldText(fields, key);
  if (!text) return std::nullopt;
  auto at = text->find(separator);
  if (at == std::string::npos) return std::nullopt;
  auto first = WholeInt(text->substr(0, at));
  auto second = WholeInt(text->substr(at + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

}  // namespace testbed
