#pragma once
// One page in headless chromium, driven over its DevTools pipe (file
// descriptors 3 and 4, one JSON message per NUL-ended chunk): it opens a URL
// and evaluates expressions in the page at any time, while the page lives.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "support/temp_dir.hpp"

namespace testing_support {

class BrowserPage {
 public:
  BrowserPage() = default;
  ~BrowserPage();
  BrowserPage(const BrowserPage&) = delete;
  BrowserPage& operator=(const BrowserPage&) = delete;

  // Starts the browser (an executable path) on URL; false when it could not
  // start or open the page.
  bool Open(const std::string& browser, const std::string& url);
  // The value of a JavaScript expression that gives a string, or nothing.
  std::optional<std::string> Evaluate(const std::string& expression);

 private:
  bool Send(const std::string& message);
  // The next message whose text holds `what`, within the timeout.
  std::optional<std::string> Await(const std::string& what, std::chrono::milliseconds timeout);

  TempDir profile_;
  pid_t pid_ = -1;
  int toBrowser_ = -1;
  int fromBrowser_ = -1;
  int nextId_ = 1;
  std::string sessionId_;
  std::string pending_;
};

}  // namespace testing_support
