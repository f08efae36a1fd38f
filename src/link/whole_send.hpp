#pragma once
// Sending one message whole. A send call may take fewer bytes than it was
// given (a send time-out part-way, a signal); the rest is sent by further
// calls. A message that stops part-way leaves the app's framing in the middle
// of a message, so the link must then go.
#include <cstddef>
#include <functional>
#include <string_view>

namespace service {

// What one send call did: the bytes it took, or -1 with wouldBlock telling
// whether the error was the socket's "would block" (its send time-out).
struct SendStep {
  long long sent = -1;
  bool wouldBlock = false;
};
using SendCall = std::function<SendStep(const char* data, std::size_t size)>;

enum class SendOutcome {
  kSent,     // every byte went out
  kNotSent,  // nothing went out: the first call would have blocked; the link is whole
  kBroken,   // an error, or a message cut short: drop the link
};

[[nodiscard]] SendOutcome SendWhole(std::string_view bytes, const SendCall& send);

}  // namespace service
