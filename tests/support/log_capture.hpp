#pragma once
// Opens the process-wide log in a fresh folder for one test, and reads it back.
#include <cstddef>
#include <string>

#include "platform/standin.hpp"
#include "support/logger.hpp"
#include "support/temp_dir.hpp"

namespace testing_support {

class LogCapture {
 public:
  LogCapture() {
    platform::standin::SetModulePath(dir_.str() + "/morvane_sb_tcp.so");
    support::Logger::open(&token_);
  }
  ~LogCapture() {
    support::Logger::close();
    platform::standin::SetModulePath("");
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  [[nodiscard]] std::string Text() const { return ReadFile(dir_.path() / "morvane_sb_tcp.log"); }
  [[nodiscard]] std::size_t Count(const std::string& what) const {
    std::string text = Text();
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
  [[nodiscard]] bool Has(const std::string& what) const { return Count(what) > 0; }

 private:
  TempDir dir_;
  int token_ = 0;
};

}  // namespace testing_support
