#pragma once
// A bare HTTP client for the feed's tests: a TCP connection to 127.0.0.1 that
// sends exactly the bytes given and reads what comes back.
#include <chrono>
#include <string>

namespace testing_support {

class HttpConnection {
 public:
  HttpConnection() = default;
  ~HttpConnection();
  HttpConnection(const HttpConnection&) = delete;
  HttpConnection& operator=(const HttpConnection&) = delete;

  bool Connect(int port);
  bool Send(const std::string& bytes);
  // Reads until the peer closes or timeout passes; everything read so far.
  std::string ReadAll(std::chrono::milliseconds timeout);
  // Reads until the text read so far holds `what` (true) or timeout passes.
  bool ReadUntil(const std::string& what, std::chrono::milliseconds timeout);
  // True once the peer has closed the connection (read by ReadAll/ReadUntil).
  [[nodiscard]] bool Closed() const { return closed_; }
  [[nodiscard]] const std::string& Received() const { return received_; }
  void Close();

 private:
  bool ReadSome(std::chrono::milliseconds timeout);

  int fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

// One GET with the given Host header (the port's own name when empty); the
// whole response.
[[nodiscard]] std::string HttpGet(int port, const std::string& path, const std::string& host = "",
                                  const std::string& method = "GET");
// The body of a response (after its blank line) and its status code.
[[nodiscard]] std::string HttpBody(const std::string& response);
[[nodiscard]] int HttpStatus(const std::string& response);

}  // namespace testing_support
