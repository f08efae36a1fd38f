#pragma once
// A child process with pipes on its standard input and output, for end-to-end
// tests that drive the testbed's console and the service stand-in.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  ChildProcess() = default;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // Starts argv[0] (a path) with the given arguments, working folder and extra
  // environment entries ("NAME=value"). Standard error goes to errPath when set.
  // May be called again once the earlier process has ended.
  bool Start(const std::vector<std::string>& argv, const std::string& workDir = {},
             const std::vector<std::string>& env = {}, const std::string& errPath = {});

  bool WriteLine(const std::string& line);
  void CloseInput();
  // Next line of standard output, without its line end; nothing on time-out or end.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
  // False once standard output has ended and every line of it was read.
  [[nodiscard]] bool OutputOpen() const { return out_ >= 0 || !buffered_.empty(); }
  // Exit code, or nothing when it did not end in time (it is then killed).
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  void Kill();
  [[nodiscard]] pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::optional<int> exitCode_;
};

}  // namespace testing_support
