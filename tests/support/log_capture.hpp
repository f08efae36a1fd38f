#pragma once
// The process-wide log opened in a fresh folder for one test.
#include <string>

#include "platform/standin.hpp"
#include "support/logger.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"

namespace testing_support {

class LogCapture {
 public:
  LogCapture() {
    platform::standin::SetModulePath(dir_.str() + "/morvane_sb_tcp.so");
    support::Logger::open(&token_);
  }
  ~LogCapture() { support::Logger::close(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::string Text() const { return ReadFile(dir_.path() / "morvane_sb_tcp.log"); }
  [[nodiscard]] std::size_t Count(const std::string& what) const { return CountOf(Text(), what); }

 private:
  TempDir dir_;
  int token_ = 0;
};

}  // namespace testing_support
