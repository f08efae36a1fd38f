#include "link/whole_send.hpp"

namespace service {

SendOutcome SendWhole(std::string_view bytes, const SendCall& send) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const SendStep step = send(bytes.data() + done, bytes.size() - done);
    if (step.sent > 0 && static_cast<unsigned long long>(step.sent) <= bytes.size() - done) {
      done += static_cast<std::size_t>(step.sent);
      continue;
    }
    // No progress: an error, or a call that took nothing (it would take nothing again).
    if (done == 0 && step.sent < 0 && step.wouldBlock) return SendOutcome::kNotSent;
    return SendOutcome::kBroken;
  }
  return SendOutcome::kSent;
}

}  // namespace service
