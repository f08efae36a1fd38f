#include "support/bridge_config.hpp"

#include <array>
#include <cstdint>

#include "platform/files.hpp"
#include "platform/utf8.hpp"
#include "support/logger.hpp"
#include "support/paths.hpp"

namespace support {
namespace {

constexpr std::string_view kWhite = " \t\n\v\f\r";

std::string_view Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(kWhite);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kWhite);
  return text.substr(first, last - first + 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ParseBool(std::string_view value, bool fallback) {
  for (std::string_view yes : {"1", "true", "yes", "on"}) {
    if (EqualsNoCase(value, yes)) return true;
  }
  for (std::string_view no : {"0", "false", "no", "off"}) {
    if (EqualsNoCase(value, no)) return false;
  }
  return fallback;
}

// A port number from 1 to 65535, written in decimal digits only.
std::optional<int> ParsePort(std::string_view value) {
  if (value.empty() || value.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// A whole number from least to most, written in at most 4 decimal digits only.
std::optional<unsigned> ParseWhole(std::string_view value, unsigned least, unsigned most) {
  if (value.empty() || value.size() > 4) return std::nullopt;
  unsigned number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  if (number < least || number > most) return std::nullopt;
  return number;
}

// Errors that mean "there is no such file" rather than "cannot look".
bool IsAbsence(std::uint32_t error) {
  constexpr std::array<std::uint32_t, 6> kAbsent = {2, 3, 53, 64, 123, 267};
  for (std::uint32_t e : kAbsent) {
    if (e == error) return true;
  }
  return false;
}

// The UTF-16 text of a file that begins with its byte-order mark, in UTF-8.
std::string FromUtf16Bytes(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first)));
  }
  return platform::utf8::FromUtf16(units);
}

}  // namespace

std::optional<std::string> IniText(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return FromUtf16Bytes(bytes.substr(2), false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return FromUtf16Bytes(bytes.substr(2), true);
  // UTF-16 without its mark: every other byte of its ASCII keys is 0.
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(bytes);
}

void BridgeConfig::load() {
  if (loaded_) return;
  loaded_ = true;
  auto exe = platform::ExecutablePath();
  if (!exe) return;
  platform::PathString folder = FolderWithSeparator(*exe);
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  platform::PathString path = folder + u"\\Stormbell.ini";
  if (IsAbsence(platform::PathExistsError(path))) return;
  auto bytes = platform::ReadWholeFile(path);
  if (!bytes) {
    Logger::log(kWarn, "Stormbell.ini could not be read; every setting keeps its default");
    return;
  }
  auto text = IniText(*bytes);
  if (!text) {
    Logger::log(kWarn,
                "Stormbell.ini was not read: its text is neither UTF-8 nor UTF-16 with a byte-order mark; every "
                "setting keeps its default");
    return;
  }
  apply(*text);
}

void BridgeConfig::apply(std::string_view iniText) {
  while (!iniText.empty()) {
    std::size_t end = iniText.find('\n');
    applyLine(iniText.substr(0, end));
    if (end == std::string_view::npos) break;
    iniText.remove_prefix(end + 1);
  }
}

void BridgeConfig::applyLine(std::string_view line) {
  if (std::size_t comment = line.find_first_of("#;"); comment != std::string_view::npos) line = line.substr(0, comment);
  line = Trim(line);
  if (line.empty() || line.front() == '[') return;
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) return;
  std::string_view key = Trim(line.substr(0, eq));
  std::string_view value = Trim(line.substr(eq + 1));

  if (key == "LogTcpMessages") {
    logTcpMessages_ = ParseBool(value, true);
  } else if (key == "LogConnectionEvents") {
    logConnectionEvents_ = ParseBool(value, true);
  } else if (key == "LogInitMessages") {
    logInitMessages_ = ParseBool(value, false);
  } else if (key == "Overlay") {
    overlayEnabled_ = ParseBool(value, true);
  } else if (key == "OverlayMode") {
    overlayDebug_ = value == "debug" || value == "Debug" || value == "DEBUG";
  } else if (key == "UndoJournal") {
    undoJournal_ = ParseBool(value, true);
  } else if (key == "Port") {
    if (std::optional<int> port = ParsePort(value)) {
      port_ = *port;
      rejectedPort_.clear();
    } else {
      port_ = kDefaultPort;
      rejectedPort_ = std::string(value);
    }
  } else if (key == "Feed") {
    feed_ = ParseBool(value, false);
  } else if (key == "FeedPort") {
    if (std::optional<int> port = ParsePort(value)) {
      feedPort_ = *port;
      rejectedFeedPort_.clear();
    } else {
      feedPort_ = kDefaultFeedPort;
      rejectedFeedPort_ = std::string(value);
    }
  } else if (key == "SaveStart") {
    // "copy" or "fresh", in any case; anything else keeps the default.
    std::string word;
    for (char c : value) word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (word == "copy" || word == "fresh") saveStartCopy_ = word == "copy";
  } else if (key == "SessionRecord") {
    sessionRecord_ = ParseBool(value, true);
  } else if (key == "SessionRecordMB") {
    // A whole number of MB from 1 to 4096; anything else keeps the default.
    sessionRecordMB_ = ParseWhole(value, 1, 4096).value_or(sessionRecordMB_);
  } else if (key == "SessionKeep") {
    sessionKeep_ = ParseWhole(value, 1, 1000).value_or(sessionKeep_);
  } else if (key == "PackName") {
    if (!value.empty()) packName_ = std::string(value);
  }
}

BridgeConfig& Config() {
  static BridgeConfig* config = new BridgeConfig();  // never destroyed: read by detached threads
  return *config;
}

}  // namespace support
