#pragma once
// One run of the stand-in game (linux build, or the windows build under Wine)
// in a fresh game folder, driven through its console.
#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/child_process.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

enum class Build { Linux, Windows };

[[nodiscard]] const char* BuildName(Build build);
inline void PrintTo(Build build, std::ostream* out) { *out << BuildName(build); }
// Builds whose binaries this test program knows (windows only when configured with it).
[[nodiscard]] std::vector<Build> AvailableBuilds();
// Folder of a build's programs.
[[nodiscard]] std::string BinDir(Build build);

class TestbedRun {
 public:
  explicit TestbedRun(Build build);
  ~TestbedRun();

  // Files to place in the game folder before the start (name, content).
  void AddFile(const std::string& name, const std::string& content);
  // The bridge looks for the app on this test program's own port (a Port line
  // added to Stormbell.ini at the start) unless told to use the default.
  void UseDefaultPort() { servicePort_ = 0; }
  // Or on this one (a test that runs several apps side by side).
  void UsePort(int port) { servicePort_ = port; }
  [[nodiscard]] int ServicePort() const;
  bool Start(const std::vector<std::string>& extraArgs = {});
  // Sends one console line and returns the reply line ("" when none came).
  std::string Command(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Ends the game with "quit"; its exit code, or nothing if it hung.
  std::optional<int> Quit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for the process to end by itself.
  std::optional<int> WaitExit(std::chrono::milliseconds timeout);

  [[nodiscard]] std::string Log() const;
  // Waits until the log holds text at least count times.
  bool WaitForLog(const std::string& text, std::chrono::milliseconds timeout, std::size_t count = 1) const;
  [[nodiscard]] const TempDir& dir() const { return dir_; }
  [[nodiscard]] Build build() const { return build_; }
  // The game's process (under Wine, the process that runs the windows program).
  [[nodiscard]] pid_t Pid() const { return process_.pid(); }
  [[nodiscard]] std::string Stderr() const;

 private:
  Build build_;
  int servicePort_;
  TempDir dir_;
  ChildProcess process_;
};

[[nodiscard]] std::size_t CountOf(const std::string& text, const std::string& what);

}  // namespace testing_support
