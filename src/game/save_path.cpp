#include "game/save_path.hpp"

#include <algorithm>

namespace game {
namespace {

constexpr std::u16string_view kGameFolder = u"Morvane";
constexpr std::u16string_view kRedirectedFolder = u"MorvaneStormbell";
constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
constexpr std::u16string_view kLongUncPrefix = u"\\\\?\\UNC\\";
// Longest plain path every file function takes (a folder's limit: MAX_PATH
// less room for an 8.3 name); a longer rewritten path takes the "\\?\" form.
constexpr std::size_t kPlainPathLimit = 248;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

// Case-blind for the names the rule compares: their letters are ASCII, and
// no other character folds onto one of them.
char16_t Fold(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

bool EqualFolded(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

bool ContainsFolded(std::u16string_view text, std::u16string_view name) {
  if (text.size() < name.size()) return false;
  const char16_t first = Fold(name[0]);
  for (std::size_t at = 0; at + name.size() <= text.size(); ++at) {
    if (Fold(text[at]) == first && EqualFolded(text.substr(at, name.size()), name)) return true;
  }
  return false;
}

// Past "\\server\share\" (and the separators after each).
std::size_t SkipUncPrefix(std::u16string_view p) {
  std::size_t i = 2;
  while (i < p.size() && !IsSeparator(p[i])) ++i;
  while (i < p.size() && IsSeparator(p[i])) ++i;
  while (i < p.size() && !IsSeparator(p[i])) ++i;
  while (i < p.size() && IsSeparator(p[i])) ++i;
  return i;
}

char16_t Upper(char16_t c) { return Fold(c); }

// The system's clean-up of a joined path, from mark (the root, kept as it
// is) on: "/" becomes "\", runs of separators one, "." and ".." components
// go (".." with the component before it, never past the root), a component
// before a separator loses one last dot, and the path's end loses its
// trailing dots and blanks.
void Collapse(std::u16string& p, std::size_t mark) {
  for (char16_t& c : p) {
    if (c == u'/') c = u'\\';
  }
  const std::size_t from = std::max<std::size_t>(1, mark);
  if (from < p.size()) {
    std::size_t w = from;
    for (std::size_t r = from; r < p.size(); ++r) {
      if (p[r] != u'\\' || p[w - 1] != u'\\') p[w++] = p[r];
    }
    p.resize(w);
  }
  auto at = [&p](std::size_t i) -> char16_t { return i < p.size() ? p[i] : u'\0'; };
  // The start of the component before position i (never before mark).
  auto previousComponent = [&p, mark](std::size_t i) {
    if (i > mark) {
      --i;
      while (i > mark && p[i - 1] != u'\\') --i;
    }
    return i;
  };
  std::size_t i = mark;
  while (i < p.size()) {
    if (p[i] == u'.') {
      const char16_t next = at(i + 1);
      if (next == u'\\') {  // ".\"
        p.erase(i, 2);
        continue;
      }
      if (next == u'\0') {  // a last "." goes with its separator
        p.resize(i > mark ? i - 1 : i);
        break;
      }
      if (next == u'.' && at(i + 2) == u'\\') {  // "..\"
        const std::size_t start = previousComponent(i);
        p.erase(start, i + 3 - start);
        i = start;
        continue;
      }
      if (next == u'.' && at(i + 2) == u'\0') {  // a last ".."
        std::size_t start = previousComponent(i);
        if (start > mark) --start;
        p.resize(start);
        break;
      }
    }
    while (i < p.size() && p[i] != u'\\') ++i;
    if (i < p.size()) {
      if (i > mark && p[i - 1] == u'.') {
        p.erase(i - 1, 1);  // the separator now stands at i - 1
      } else {
        ++i;
      }
    }
  }
  std::size_t end = p.size();
  while (end > mark && (p[end - 1] == u' ' || p[end - 1] == u'.')) --end;
  p.resize(end);
}

struct FullPath {
  std::u16string text;
  std::size_t mark = 0;  // where the components start
};

std::u16string WithSeparator(std::u16string folder) {
  if (folder.empty() || !IsSeparator(folder.back())) folder += u'\\';
  return folder;
}

// The root's length in a current folder: "C:\" or "\\server\share\".
std::size_t RootOfFolder(std::u16string_view folder) {
  return folder.size() >= 2 && folder[1] == u':' ? 3 : SkipUncPrefix(folder);
}

std::optional<FullPath> Resolve(std::u16string_view name, FolderLookup folders) {
  if (name.empty()) return std::nullopt;
  FullPath full;
  const auto at = [&name](std::size_t i) -> char16_t { return i < name.size() ? name[i] : u'\0'; };
  if (IsSeparator(name[0]) && IsSeparator(at(1))) {
    const char16_t third = at(2);
    if (third != u'.' && third != u'?') {  // "\\server\share\..."
      full.text = name;
      full.mark = SkipUncPrefix(name);
    } else if (IsSeparator(at(3))) {  // "\\.\..." and "\\?\..."
      full.text = name;
      full.mark = 4;
    } else if (at(3) != u'\0') {  // "\\.x": a server's name
      full.text = name;
      full.mark = SkipUncPrefix(name);
    } else {  // "\\." alone
      full.text = u"\\\\.\\";
      full.mark = 4;
    }
  } else if (name.size() >= 4 && name.substr(0, 4) == u"\\??\\") {  // the system's own form
    full.text = name;
    full.mark = 4;
  } else if (IsSeparator(name[0])) {  // "\x": from the current drive's root
    std::u16string current = folders(0);
    if (current.size() >= 2 && current[1] == u':') {
      full.text = current.substr(0, 2);
      full.mark = 3;
    } else {
      current = WithSeparator(std::move(current));
      full.mark = SkipUncPrefix(current);
      full.text = current.substr(0, full.mark);
    }
    full.text += name;
  } else if (at(1) != u':') {  // "x": from the current folder
    std::u16string current = WithSeparator(folders(0));
    full.mark = RootOfFolder(current);
    full.text = std::move(current);
    full.text += name;
  } else if (IsSeparator(at(2))) {  // "C:\x"
    full.text = name;
    full.text[0] = Upper(full.text[0]);
    full.mark = 3;
  } else {  // "C:x": from that drive's current folder
    std::u16string current = folders(0);
    if (current.size() >= 2 && current[1] == u':' && Upper(current[0]) == Upper(name[0])) {
      current = WithSeparator(std::move(current));
      full.mark = RootOfFolder(current);
    } else {
      current = WithSeparator(folders(name[0]));
      full.mark = 3;
    }
    full.text = std::move(current);
    full.text += name.substr(2);
  }
  Collapse(full.text, full.mark);
  return full;
}

// Only paths that name no folder of the rule, and need no current folder to
// be resolved, can be left alone without resolving them.
bool PlainlyElsewhere(std::u16string_view path) {
  const bool absolute = (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) ||
                        (path.size() >= 3 && path[1] == u':' && IsSeparator(path[2]));
  return absolute && !ContainsFolded(path, kGameFolder);
}

}  // namespace

std::optional<std::u16string> FullSavePath(std::u16string_view path, FolderLookup folders) {
  std::optional<FullPath> full = Resolve(path, folders);
  if (!full) return std::nullopt;
  return std::move(full->text);
}

SavePathDecision DecideSavePath(std::u16string_view path, FolderLookup folders) {
  SavePathDecision decision;
  if (path.empty() || PlainlyElsewhere(path)) return decision;
  std::optional<FullPath> full = Resolve(path, folders);
  if (!full) return decision;
  const std::u16string& text = full->text;
  for (std::size_t start = full->mark; start < text.size();) {
    std::size_t end = text.find(u'\\', start);
    if (end == std::u16string::npos) end = text.size();
    const std::u16string_view component(text.data() + start, end - start);
    if (EqualFolded(component, kRedirectedFolder)) {
      decision.place = SavePlace::Redirected;
      return decision;
    }
    if (EqualFolded(component, kGameFolder)) {
      decision.place = SavePlace::Ordinary;
      std::u16string out;
      const bool plainDrive = text.size() >= 2 && text[1] == u':';
      const bool plainUnc = !plainDrive && full->mark != 4;
      const bool dosDevice = full->mark == 4 && text.compare(0, 4, u"\\\\.\\") == 0;
      const std::size_t length = text.size() + kRedirectedFolder.size() - kGameFolder.size();
      // The system resolves a plain path again, and its clean-up is not the
      // same twice ("a..\" becomes "a.\", then "a\"): a full path that still
      // has a name ending in a dot goes in the form it takes as it stands.
      const bool verbatim = length >= kPlainPathLimit || text.find(u".\\") != std::u16string::npos ||
                            (!text.empty() && text.back() == u'.');
      std::size_t skip = 0;
      if (verbatim && plainDrive) {
        out = kLongPrefix;
      } else if (verbatim && plainUnc) {
        out = kLongUncPrefix;
        skip = 2;  // "\\server" becomes "\\?\UNC\server"
      } else if (verbatim && dosDevice) {
        out = kLongPrefix;
        skip = 4;  // "\\.\" becomes "\\?\"
      }
      out.reserve(out.size() + length);
      out.append(text, skip, start - skip);
      out += kRedirectedFolder;
      decision.folderEnd = out.size();
      out.append(text, end, std::u16string::npos);
      decision.path = std::move(out);
      return decision;
    }
    start = end + 1;
  }
  return decision;
}

std::vector<std::u16string> RedirectedParents(const SavePathDecision& decision) {
  std::vector<std::u16string> folders;
  if (decision.place != SavePlace::Ordinary) return folders;
  const std::u16string& path = decision.path;
  if (decision.folderEnd + 1 < path.size()) folders.push_back(path.substr(0, decision.folderEnd));
  for (std::size_t at = decision.folderEnd + 1; at < path.size(); ++at) {
    if (path[at] == u'\\' && at + 1 < path.size()) folders.push_back(path.substr(0, at));
  }
  return folders;
}

}  // namespace game
