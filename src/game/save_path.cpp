#include "game/save_path.hpp"

#include <cstring>

namespace game {
namespace {

constexpr std::u16string_view kGameFolder = u"Morvane";
constexpr std::u16string_view kSuffix = u"Stormbell";
constexpr std::u16string_view kRedirectedFolder = u"MorvaneStormbell";

std::size_t Length(const char16_t* text) {
  std::size_t n = 0;
  while (text[n] != u'\0') ++n;
  return n;
}

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Whether the folder name at [at, at + name.size()) is a whole component: a
// backslash before it, the end or a separator after it.
bool WholeComponent(std::u16string_view text, std::size_t at, std::size_t size) {
  std::size_t end = at + size;
  return at > 0 && text[at - 1] == u'\\' && (end == text.size() || IsSeparator(text[end]));
}

}  // namespace

const char16_t* RewriteSavePath(const char16_t* path, char16_t* buffer, std::size_t capacity) {
  if (path == nullptr) return nullptr;
  std::u16string_view text(path, Length(path));
  if (text.find(kRedirectedFolder) != std::u16string_view::npos) return nullptr;
  for (std::size_t at = text.find(kGameFolder); at != std::u16string_view::npos; at = text.find(kGameFolder, at + 1)) {
    if (!WholeComponent(text, at, kGameFolder.size())) continue;
    std::size_t end = at + kGameFolder.size();
    std::size_t length = text.size() + kSuffix.size();
    if (length + 1 > capacity) return nullptr;
    std::memcpy(buffer, text.data(), end * sizeof(char16_t));
    std::memcpy(buffer + end, kSuffix.data(), kSuffix.size() * sizeof(char16_t));
    std::memcpy(buffer + end + kSuffix.size(), text.data() + end, (text.size() - end) * sizeof(char16_t));
    buffer[length] = u'\0';
    return buffer;
  }
  return nullptr;
}

std::vector<std::u16string> RedirectedParents(std::u16string_view path) {
  std::vector<std::u16string> folders;
  std::size_t at = path.find(kRedirectedFolder);
  while (at != std::u16string_view::npos && !WholeComponent(path, at, kRedirectedFolder.size())) {
    at = path.find(kRedirectedFolder, at + 1);
  }
  if (at == std::u16string_view::npos) return folders;
  // Every separator from the end of the redirected component on closes a
  // folder that holds what follows it (a trailing separator closes nothing).
  for (std::size_t end = at + kRedirectedFolder.size(); end < path.size(); ++end) {
    if (!IsSeparator(path[end]) || end + 1 == path.size()) continue;
    if (end > 0 && IsSeparator(path[end - 1])) continue;  // "\\": the same folder
    folders.emplace_back(path.substr(0, end));
  }
  return folders;
}

}  // namespace game
