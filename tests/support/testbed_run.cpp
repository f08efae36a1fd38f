#include "support/testbed_run.hpp"

#include "support/service_port.hpp"

#include <cstdlib>
#include <filesystem>
#include <thread>

namespace testing_support {

const char* BuildName(Build build) { return build == Build::Linux ? "Linux" : "Windows"; }

std::vector<Build> AvailableBuilds() {
  std::vector<Build> builds{Build::Linux};
  if (!BinDir(Build::Windows).empty()) builds.push_back(Build::Windows);
  return builds;
}

std::string BinDir(Build build) {
  if (build == Build::Linux) return MORVANE_LINUX_BIN;
  return MORVANE_WINDOWS_BIN;
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search goes on after the whole match, so overlaps are not counted: "aa" in "aaaa" gives 2.
  // An empty what would never move on.
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

TestbedRun::TestbedRun(Build build) : build_(build), servicePort_(TestServicePort()) {}

// 0 stands for the default port, for which Start writes no Port line.
int TestbedRun::ServicePort() const { return servicePort_ != 0 ? servicePort_ : 33944; }

TestbedRun::~TestbedRun() {
  process_.Kill();
}

void TestbedRun::AddFile(const std::string& name, const std::string& content) { WriteFile(dir_.path() / name, content); }

bool TestbedRun::Start(const std::vector<std::string>& extraArgs) {
  if (servicePort_ != 0) {
    // After whatever the test wrote there: the last Port line counts.
    const std::filesystem::path ini = dir_.path() / "Stormbell.ini";
    std::string text = std::filesystem::exists(ini) ? ReadFile(ini) : std::string();
    // Without this, a last line left open would run together with the Port line.
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    WriteFile(ini, text + "Port=" + std::to_string(servicePort_) + "\r\n");
  }
  std::vector<std::string> argv;
  std::vector<std::string> env;
  if (build_ == Build::Linux) {
    argv = {BinDir(build_) + "/morvane-testbed", "--game-dir", dir_.str()};
  } else {
    namespace fs = std::filesystem;
    for (const char* file : {"morvane-testbed.exe", "morvane_sb_tcp.dll"}) {
      // Overwriting lets a copy already in the folder be replaced, where copy_file would otherwise
      // throw.
      fs::copy_file(fs::path(BinDir(build_)) / file, dir_.path() / file, fs::copy_options::overwrite_existing);
    }
    const char* wine = std::getenv("MORVANE_WINE");
    argv = {wine != nullptr ? wine : "/usr/lib/wine/wine64", (dir_.path() / "morvane-testbed.exe").string()};
    env = {"WINEDEBUG=-all"};
  }
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  return process_.Start(argv, dir_.str(), env, (dir_.path() / "stderr.txt").string());
}

std::string TestbedRun::Command(const std::string& line, std::chrono::milliseconds timeout) {
  if (!process_.WriteLine(line)) return "";
  // The next output line is taken as the reply, so an empty reply looks the same as none.
  return process_.ReadLine(timeout).value_or("");
}

std::optional<int> TestbedRun::Quit(std::chrono::milliseconds timeout) {
  process_.WriteLine("quit");
  return process_.Wait(timeout);
}

std::optional<int> TestbedRun::WaitExit(std::chrono::milliseconds timeout) { return process_.Wait(timeout); }

std::string TestbedRun::Log() const { return ReadFile(dir_.path() / "morvane_sb_tcp.log"); }

std::string TestbedRun::Stderr() const { return ReadFile(dir_.path() / "stderr.txt"); }

bool TestbedRun::WaitForLog(const std::string& text, std::chrono::milliseconds timeout, std::size_t count) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The whole log is read again each time, so text from before the call counts too. Looking
    // before checking the deadline gives even a zero time-out one look.
    if (CountOf(Log(), text) >= count) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace testing_support
