#include "support/bridge_config.hpp"

#include <gtest/gtest.h>

#include "platform/standin.hpp"
#include "support/logger.hpp"
#include "support/temp_dir.hpp"

namespace {

struct Case {
  const char* ini;
  bool tcp = true, events = true, init = false, overlay = true, debug = false;
  std::string pack = "Morvane";
  bool journal = true;
  int port = 33944;
  std::string rejectedPort;
};

TEST(BridgeConfig, IniRules) {
  const Case cases[] = {
      {""},
      {"LogTcpMessages = No ; quiet", false},
      {"Overlay=maybe"},
      {"Overlay=0", true, true, false, false},
      {"OverlayMode=Debug", true, true, false, true, true},
      {"OverlayMode=DEBUG", true, true, false, true, true},
      {"OverlayMode=deBug"},
      {"OverlayMode=debug mode"},
      {"PackName=My Pack #2", true, true, false, true, false, "My Pack"},
      {"PackName=", true, true, false, true, false, "Morvane"},
      {"[Other]\nLogConnectionEvents=false", true, false},
      {"logtcpmessages=0"},
      {"LogTcpMessages=off\r\nLogInitMessages=YES\r\n", false, true, true},
      {"LogTcpMessages=0\nLogTcpMessages=on"},
      {"LogTcpMessages 0\n  ; LogTcpMessages=0\n#Overlay=0"},
      {"\t LogConnectionEvents\t=\tOFF \t", true, false},
      {"LogInitMessages=1\nLogInitMessages=junk"},
      {"Overlay=1=0"},
      {"UndoJournal=0", true, true, false, true, false, "Morvane", false},
      {"UndoJournal = False", true, true, false, true, false, "Morvane", false},
      {"UndoJournal=off\nUndoJournal=garbage", true, true, false, true, false, "Morvane", true},
      {"undojournal=0"},
      {"Port=34000", true, true, false, true, false, "Morvane", true, 34000},
      {"Port = 1", true, true, false, true, false, "Morvane", true, 1},
      {"Port=65535", true, true, false, true, false, "Morvane", true, 65535},
      {"Port=0", true, true, false, true, false, "Morvane", true, 33944, "0"},
      {"Port=65536", true, true, false, true, false, "Morvane", true, 33944, "65536"},
      {"Port=-1", true, true, false, true, false, "Morvane", true, 33944, "-1"},
      {"Port=34000x", true, true, false, true, false, "Morvane", true, 33944, "34000x"},
      {"Port=0034000", true, true, false, true, false, "Morvane", true, 33944, "0034000"},
      {"Port=34000\nPort=", true, true, false, true, false, "Morvane", true, 33944, ""},
      {"Port=x\nPort=34001", true, true, false, true, false, "Morvane", true, 34001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    support::BridgeConfig config;
    config.apply(c.ini);
    EXPECT_EQ(config.logTcpMessages(), c.tcp);
    EXPECT_EQ(config.logConnectionEvents(), c.events);
    EXPECT_EQ(config.logInitMessages(), c.init);
    EXPECT_EQ(config.overlayEnabled(), c.overlay);
    EXPECT_EQ(config.overlayDebug(), c.debug);
    EXPECT_EQ(config.packName(), c.pack);
    EXPECT_EQ(config.undoJournal(), c.journal);
    EXPECT_EQ(config.port(), c.port);
    EXPECT_EQ(config.rejectedPort(), c.rejectedPort);
    EXPECT_FALSE(config.feed());
    EXPECT_EQ(config.feedPort(), 33945);
  }
  struct FeedCase {
    const char* ini;
    bool feed;
    int port;
    const char* rejected;
  };
  for (const FeedCase& c : {FeedCase{"Feed=1\nFeedPort=34001", true, 34001, ""}, FeedCase{"Feed=yes", true, 33945, ""},
                            FeedCase{"Feed=maybe\nFeedPort=0", false, 33945, "0"},
                            FeedCase{"Feed=on\nFeedPort=70000", true, 33945, "70000"},
                            FeedCase{"FeedPort=80", false, 80, ""},
                            FeedCase{"FeedPort=x\nFeedPort=34002", false, 34002, ""}}) {
    SCOPED_TRACE(c.ini);
    support::BridgeConfig config;
    config.apply(c.ini);
    EXPECT_EQ(config.feed(), c.feed);
    EXPECT_EQ(config.feedPort(), c.port);
    EXPECT_EQ(config.rejectedFeedPort(), c.rejected);
  }
  struct SaveStartCase {
    const char* ini;
    bool copy;
  };
  for (const SaveStartCase& c : {SaveStartCase{"", true}, SaveStartCase{"SaveStart=fresh", false},
                                 SaveStartCase{"SaveStart = FRESH ; new game", false},
                                 SaveStartCase{"SaveStart=fresh\nSaveStart=Copy", true},
                                 SaveStartCase{"SaveStart=fresh\nSaveStart=empty", false}}) {
    SCOPED_TRACE(c.ini);
    support::BridgeConfig config;
    config.apply(c.ini);
    EXPECT_EQ(config.saveStartCopy(), c.copy);
  }
}

TEST(BridgeConfig, LoadsOnceFromBesideTheExecutable) {
  testing_support::TempDir dir;
  platform::standin::SetExecutablePath(dir.str() + "/morvane-testbed");
  testing_support::WriteFile(dir.path() / "Stormbell.ini", "[Stormbell]\r\nPackName=Night Pack\r\nOverlay=off\r\n");
  support::BridgeConfig config;
  config.load();
  EXPECT_EQ(config.packName(), "Night Pack");
  EXPECT_FALSE(config.overlayEnabled());

  testing_support::WriteFile(dir.path() / "Stormbell.ini", "PackName=Changed\n");
  config.load();
  EXPECT_EQ(config.packName(), "Night Pack");
  platform::standin::Reset();
}

TEST(BridgeConfig, MissingFileFolderOrExecutableKeepDefaults) {
  testing_support::TempDir dir;
  std::filesystem::create_directories(dir.path() / "Stormbell.ini");  // a folder, not a file
  for (std::string exe : {dir.str() + "/morvane-testbed", dir.str() + "/gone/morvane-testbed", std::string()}) {
    SCOPED_TRACE(exe);
    platform::standin::SetExecutablePath(exe);
    support::BridgeConfig config;
    config.load();
    EXPECT_TRUE(config.logTcpMessages());
    EXPECT_TRUE(config.overlayEnabled());
    EXPECT_EQ(config.packName(), "Morvane");
  }
  platform::standin::Reset();
}

// What editors write: a byte-order mark before the first key, UTF-16 either
// way; a UTF-16 text without its mark is not read.
TEST(BridgeConfig, ReadsWhatEditorsWrite) {
  auto utf16 = [](const std::string& ascii, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : ascii) bytes += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return bytes;
  };
  const std::string ini = "PackName=BomPack\r\nOverlay=0\r\n";
  struct EncodingCase {
    const char* what;
    std::string bytes;
    bool read;
  };
  const EncodingCase cases[] = {
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + ini, true},
      {"UTF-16 little-endian", utf16(ini, false), true},
      {"UTF-16 big-endian", utf16(ini, true), true},
      {"UTF-16 without its mark", utf16(ini, false).substr(2), false},
  };
  for (const EncodingCase& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    platform::standin::SetExecutablePath(dir.str() + "/morvane-testbed");
    platform::standin::SetModulePath(dir.str() + "/morvane_sb_tcp.so");
    int token = 0;
    support::Logger::open(&token);
    testing_support::WriteFile(dir.path() / "Stormbell.ini", c.bytes);
    support::BridgeConfig config;
    config.load();
    support::Logger::close();
    EXPECT_EQ(config.packName(), c.read ? "BomPack" : "Morvane");
    EXPECT_EQ(config.overlayEnabled(), !c.read);
    const std::string log = testing_support::ReadFile(dir.path() / "morvane_sb_tcp.log");
    EXPECT_EQ(log.find("[WARN] Stormbell.ini was not read") != std::string::npos, !c.read) << log;
  }
  platform::standin::Reset();
}

}  // namespace
