#pragma once
// User settings from "Stormbell.ini" beside the game's executable, read once at
// start-up and read-only afterwards.
#include <optional>
#include <string>
#include <string_view>

namespace support {

class BridgeConfig {
 public:
  // Reads the ini file beside the host's executable; only the first call does anything.
  void load();
  // Applies the ini text's recognised keys over the current values.
  void apply(std::string_view iniText);

  [[nodiscard]] bool logTcpMessages() const { return logTcpMessages_; }
  [[nodiscard]] bool logConnectionEvents() const { return logConnectionEvents_; }
  [[nodiscard]] bool logInitMessages() const { return logInitMessages_; }
  [[nodiscard]] bool overlayEnabled() const { return overlayEnabled_; }
  [[nodiscard]] bool overlayDebug() const { return overlayDebug_; }
  [[nodiscard]] const std::string& packName() const { return packName_; }
  // The undo journal (morvane_sb_tcp.undo) is kept and read.
  [[nodiscard]] bool undoJournal() const { return undoJournal_; }
  // The service app's port on 127.0.0.1.
  [[nodiscard]] int port() const { return port_; }
  // The stream's feed: a web page and its data on 127.0.0.1:feedPort.
  [[nodiscard]] bool feed() const { return feed_; }
  [[nodiscard]] int feedPort() const { return feedPort_; }
  // The FeedPort value that was not a port number (kept at the default), or nothing.
  [[nodiscard]] const std::string& rejectedFeedPort() const { return rejectedFeedPort_; }
  // The Port value that was not a port number (kept at the default), or nothing.
  [[nodiscard]] const std::string& rejectedPort() const { return rejectedPort_; }
  // The session's flight recording (morvane_sb_tcp.session) is written, up to
  // this many MB.
  [[nodiscard]] bool sessionRecord() const { return sessionRecord_; }
  [[nodiscard]] unsigned sessionRecordMB() const { return sessionRecordMB_; }
  // How many sessions' recordings are kept (the current one among them).
  [[nodiscard]] unsigned sessionKeep() const { return sessionKeep_; }
  // The redirected save folder begins as a copy of the ordinary one
  // (SaveStart=copy, the default) or empty (SaveStart=fresh).
  [[nodiscard]] bool saveStartCopy() const { return saveStartCopy_; }

 private:
  void applyLine(std::string_view line);

  bool loaded_ = false;
  bool logTcpMessages_ = true;
  bool logConnectionEvents_ = true;
  bool logInitMessages_ = false;
  bool overlayEnabled_ = true;
  bool overlayDebug_ = false;
  std::string packName_ = "Morvane";
  bool undoJournal_ = true;
  int port_ = kDefaultPort;
  std::string rejectedPort_;
  bool feed_ = false;
  int feedPort_ = kDefaultFeedPort;
  std::string rejectedFeedPort_;

  bool sessionRecord_ = true;
  unsigned sessionRecordMB_ = 16;
  unsigned sessionKeep_ = 10;
  bool saveStartCopy_ = true;

 public:
  static constexpr int kDefaultPort = 33944;
  static constexpr int kDefaultFeedPort = 33945;
};

// The ini file's bytes as text: UTF-8 (a byte-order mark dropped), or UTF-16
// with its byte-order mark, in UTF-8. Nothing for a text it cannot tell (one
// with 0x00 bytes and no mark: UTF-16 without it).
[[nodiscard]] std::optional<std::string> IniText(std::string_view bytes);

// The process-wide settings.
BridgeConfig& Config();

}  // namespace support
