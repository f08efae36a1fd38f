// Arbitrary byte streams, cut into reads at arbitrary points, through the
// framing and the inbound handling of a Connector without a socket; the worker's
// and the timer's side of the queue run in between.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "link/connector.hpp"

namespace {

std::int64_t fakeNowNs = 1'000'000'000'000;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  service::Connector connector([] { return fakeNowNs; });
  while (input.remaining_bytes() > 0) {
    // Read sizes and what happens between reads come from the end of the input,
    // the bytes of the stream from its front.
    const auto length = input.ConsumeIntegralInRange<std::size_t>(1, 96);
    const std::uint8_t between = input.ConsumeIntegral<std::uint8_t>();
    std::vector<char> read = input.ConsumeBytes<char>(length);
    connector.HandleReceived(read.data(), read.size());

    if (between & 1) {
      while (auto command = connector.PopCommand()) {
        Check(command->id <= 2147483647u);
        Check(command->type <= 2);
        Check(command->quantity >= 1);
        Check(command->type != 2 || !command->code.empty());
        if (between & 2) connector.Respond(command->id, 3, "effect could not be applied");
        if (between & 4) connector.MarkAnswered(command->id);
      }
    }
    if (between & 8) {
      std::uint32_t id = 0;
      (void)connector.TakeStateRequest(id);
      Check(id <= 2147483647u);
    }
    if (between & 16) {
      fakeNowNs += static_cast<std::int64_t>(between) * 100'000'000;  // up to about 25 s
      connector.RunTimerPass();
    }
  }
  return 0;
}
