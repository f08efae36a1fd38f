// The feed's request-head reader on any bytes, fed whole and in pieces: the
// same verdict and the same head either way, never more than its bound kept,
// and a complete head that holds what the server relies on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "feed/http_request.hpp"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks where the rest is cut in two.
  const std::size_t cut = data[0] % size;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  feed::HttpHeadReader whole;
  const auto wholeState = whole.Feed(bytes);
  feed::HttpHeadReader split;
  const std::size_t at = std::min(cut, bytes.size());
  auto splitState = split.Feed(bytes.substr(0, at));
  if (splitState == feed::HttpHeadReader::State::NeedMore) splitState = split.Feed(bytes.substr(at));
  Check(splitState == wholeState);
  Check(whole.Feed("more") == wholeState);  // a verdict is final

  if (wholeState == feed::HttpHeadReader::State::Complete) {
    const feed::HttpRequestHead& head = whole.head();
    Check(!head.method.empty());
    Check(!head.target.empty() && head.target.front() == '/');
    Check(head.target.size() < feed::kMaxHeadBytes);
    Check(head.host.size() < feed::kMaxHeadBytes);
    Check(head.method == split.head().method && head.target == split.head().target &&
          head.host == split.head().host && head.hostCount == split.head().hostCount);
    for (char c : head.target) Check(static_cast<unsigned char>(c) > 0x20 && c != 0x7F);
  }
  if (bytes.size() <= feed::kMaxHeadBytes - 1 && wholeState == feed::HttpHeadReader::State::TooLarge) std::abort();
  return 0;
}
