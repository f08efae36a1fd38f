#include "support/browser_page.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace testing_support {
namespace {

// The text of a JSON string field `"name":"..."` in a message (escapes kept
// as they are, but \" and \\ undone), or nothing.
std::optional<std::string> StringField(const std::string& message, const std::string& name) {
  const std::string key = "\"" + name + "\":\"";
  const std::size_t at = message.find(key);
  if (at == std::string::npos) return std::nullopt;
  std::string value;
  for (std::size_t i = at + key.size(); i < message.size(); ++i) {
    if (message[i] == '\\' && i + 1 < message.size()) {
      const char next = message[++i];
      value.push_back(next == 'n' ? '\n' : next);
    } else if (message[i] == '"') {
      return value;
    } else {
      value.push_back(message[i]);
    }
  }
  return std::nullopt;
}

}  // namespace

BrowserPage::~BrowserPage() {
  if (toBrowser_ >= 0) close(toBrowser_);
  if (fromBrowser_ >= 0) close(fromBrowser_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool BrowserPage::Open(const std::string& browser, const std::string& url) {
  int in[2], out[2];
  if (pipe(in) != 0) return false;
  if (pipe(out) != 0) return false;
  const std::vector<std::string> args = {browser, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                         "--remote-debugging-pipe", "--user-data-dir=" + profile_.str(),
                                         "about:blank"};
  pid_ = fork();
  if (pid_ == 0) {
    // The browser reads its commands from 3 and writes its messages to 4.
    dup2(in[0], 3);
    dup2(out[1], 4);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    for (int fd = 5; fd < 1024; ++fd) close(fd);
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toBrowser_ = in[1];
  fromBrowser_ = out[0];
  if (pid_ < 0) return false;
  const int create = nextId_++;
  Send("{\"id\":" + std::to_string(create) + ",\"method\":\"Target.createTarget\",\"params\":{\"url\":\"" + url +
       "\"}}");
  const auto created = Await("\"id\":" + std::to_string(create) + ",", std::chrono::seconds(30));
  const auto target = created ? StringField(*created, "targetId") : std::nullopt;
  if (!target) return false;
  const int attach = nextId_++;
  Send("{\"id\":" + std::to_string(attach) + ",\"method\":\"Target.attachToTarget\",\"params\":{\"targetId\":\"" +
       *target + "\",\"flatten\":true}}");
  const auto attached = Await("\"id\":" + std::to_string(attach) + ",", std::chrono::seconds(30));
  const auto session = attached ? StringField(*attached, "sessionId") : std::nullopt;
  if (!session) return false;
  sessionId_ = *session;
  return true;
}

std::optional<std::string> BrowserPage::Evaluate(const std::string& expression) {
  std::string quoted;
  for (char c : expression) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  const int id = nextId_++;
  Send("{\"id\":" + std::to_string(id) + ",\"sessionId\":\"" + sessionId_ +
       "\",\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"" + quoted + "\",\"returnByValue\":true}}");
  const auto answer = Await("\"id\":" + std::to_string(id) + ",", std::chrono::seconds(10));
  if (!answer) return std::nullopt;
  return StringField(*answer, "value");
}

bool BrowserPage::Send(const std::string& message) {
  const std::string bytes = message + '\0';
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = write(toBrowser_, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> BrowserPage::Await(const std::string& what, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (true) {
    for (std::size_t nul = pending_.find('\0'); nul != std::string::npos; nul = pending_.find('\0')) {
      std::string message = pending_.substr(0, nul);
      pending_.erase(0, nul + 1);
      if (message.find(what) != std::string::npos) return message;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd wait{fromBrowser_, POLLIN, 0};
    if (poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[65536];
    const ssize_t n = read(fromBrowser_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace testing_support
