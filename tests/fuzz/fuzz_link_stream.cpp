// Two halves, chosen by the input's first byte.
//
// The stream: arbitrary bytes, cut into reads at arbitrary points, through the
// framing and the inbound handling of a Connector without a socket, with the
// worker's and the timer's side of the queue in between; the framer, with a
// small cap, agrees with the plain rules on every stream that stays under it.
//
// The request book: random interleavings of arrivals (ids used again), the
// worker taking, applying, answering or throwing, expiries, stops and link
// losses, checked by an oracle that follows every request: none is answered
// twice, and once the link is up and the worker and the timer have had their
// turn, each one has its answer (but one replaced while queued by a request
// with its id, which gets none by design).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "link/connector.hpp"
#include "link/framer.hpp"
#include "link/protocol.hpp"
#include "link/request_book.hpp"
#include "support/reference_framing.hpp"

namespace {

std::int64_t fakeNowNs = 1'000'000'000'000;

void Check(bool condition) {
  if (!condition) std::abort();
}

void FuzzStream(FuzzedDataProvider& input) {
  service::Connector connector([] { return fakeNowNs; });
  constexpr std::size_t kCap = 48;
  service::Framer framer(kCap);
  testing_support::ReferenceFraming reference;
  std::size_t sinceTerminator = 0;  // the reference agrees while no message passes the cap
  bool agreeing = true;
  while (input.remaining_bytes() > 0) {
    // Read sizes and what happens between reads come from the end of the input,
    // the bytes of the stream from its front.
    const auto length = input.ConsumeIntegralInRange<std::size_t>(1, 96);
    const std::uint8_t between = input.ConsumeIntegral<std::uint8_t>();
    std::vector<char> read = input.ConsumeBytes<char>(length);
    connector.HandleReceived(read.data(), read.size());

    const std::string_view bytes(read.data(), read.size());
    for (char c : bytes) {
      sinceTerminator = c == '\0' ? 0 : sinceTerminator + 1;
      if (sinceTerminator > kCap) agreeing = false;  // from here on the cap may decide
    }
    service::Framed framed = framer.Feed(bytes);
    std::vector<std::string> expected = reference.Feed(bytes);
    if (agreeing) Check(framed.messages == expected && framed.oversized == 0);
    for (const std::string& message : framed.messages) Check(message.size() <= kCap);
    Check(framer.Buffered() <= kCap);

    if (between & 1) {
      while (auto command = connector.PopCommand()) {
        Check(command->id <= service::kMaxRequestId);
        Check(command->type <= service::kRequestStop);
        Check(command->quantity >= 1);
        Check(command->type != service::kRequestStop || !command->code.empty());
        connector.HandleTaken(command, [&](const std::shared_ptr<service::Command>& taken) {
          if ((between & 2) == 0) return;  // left unanswered: the Connector answers status 3
          connector.Respond(taken->id, service::kStatusSuccess, "");
          if (between & 4) connector.MarkAnswered(taken->id);
        });
      }
    }
    if (between & 8) {
      std::uint32_t id = 0;
      (void)connector.TakeStateRequest(id);
      Check(id <= service::kMaxRequestId);
    }
    if (between & 16) {
      fakeNowNs += static_cast<std::int64_t>(between) * 100'000'000;  // up to about 25 s
      connector.RunTimerPass();
    }
  }
}

// The oracle's record of one request.
struct Followed {
  std::shared_ptr<service::Command> command;
  int answers = 0;
  bool replaced = false;  // replaced while queued: no answer by design
};

class BookModel {
 public:
  void Arrive(std::uint32_t id, std::uint32_t type) {
    auto command = std::make_shared<service::Command>();
    command->id = id;
    command->type = type;
    command->receivedMs = nowMs_;
    auto queued = queued_.find(id);
    if (queued != queued_.end()) followed_[queued->second].replaced = true;
    queued_[id] = followed_.size();
    serial_[command.get()] = followed_.size();
    followed_.push_back({command, 0, false});
    book_.Enqueue(command);
  }

  // The worker: takes the next request (only while the link is up).
  void Take() {
    if (held_ || !linkUp_) return;
    held_ = book_.Pop();
    if (!held_) {
      Check(queued_.empty());
      return;
    }
    // In id order, and the one the model holds under that id.
    Check(!queued_.empty() && queued_.begin()->first == held_->id);
    Check(Serial(*held_) == queued_.begin()->second);
    queued_.erase(queued_.begin());
    dispatching_ = false;
  }
  void Begin() {
    if (!held_ || dispatching_) return;
    if (!book_.BeginDispatch(*held_)) {
      Check(followed_[Serial(*held_)].answers == 1);  // the expiry answered it: not applied
      book_.MarkAnswered(held_->id);
      held_.reset();
      return;
    }
    dispatching_ = true;
  }
  void Finish() {
    if (!held_ || !dispatching_) return;
    Check(book_.ClaimAnswer(held_->id));
    Answer(*held_);
    book_.MarkAnswered(held_->id);
    held_.reset();
  }
  void Throw() {
    if (!held_ || !dispatching_) return;
    book_.AbandonDispatch(*held_);
    held_.reset();
  }
  void Tick(std::int64_t ms) {
    nowMs_ += ms;
    for (const auto& command : book_.Expire(nowMs_, service::kExpiryMs)) Answer(*command);
  }
  void SetLink(bool up) { linkUp_ = up; }

  // The link up, the worker and the timer have their turn: every request has
  // exactly one answer.
  void Settle() {
    linkUp_ = true;
    for (int guard = 0; guard < 100000; ++guard) {
      if (held_) {
        Begin();
        Finish();
        continue;
      }
      Take();
      if (!held_) break;
    }
    Tick(service::kExpiryMs + 1);
    for (const Followed& f : followed_) Check(f.answers == (f.replaced ? 0 : 1));
  }

 private:
  std::size_t Serial(const service::Command& command) {
    auto it = serial_.find(&command);
    Check(it != serial_.end());
    return it->second;
  }
  void Answer(const service::Command& command) {
    const std::size_t serial = Serial(command);
    auto queued = queued_.find(command.id);
    if (queued != queued_.end() && queued->second == serial) queued_.erase(queued);  // expired while queued
    Followed& f = followed_[serial];
    Check(!f.replaced);
    Check(++f.answers == 1);
  }

  service::RequestBook book_;
  std::vector<Followed> followed_;  // keeps every Command alive: addresses stay unique
  std::map<const service::Command*, std::size_t> serial_;
  std::map<std::uint32_t, std::size_t> queued_;  // id -> serial, as the book's queue should be
  std::shared_ptr<service::Command> held_;
  bool dispatching_ = false;
  bool linkUp_ = true;
  std::int64_t nowMs_ = 0;
};

void FuzzBook(FuzzedDataProvider& input) {
  BookModel model;
  while (input.remaining_bytes() > 0) {
    const auto op = input.ConsumeIntegral<std::uint8_t>();
    switch (op % 8) {
      case 0:
      case 1: {
        const std::uint32_t id = (op >> 3) & 7;  // few ids: they come again
        model.Arrive(id, (op >> 6) == 3 ? service::kRequestStop : (op >> 6) & 1);
        break;
      }
      case 2: model.Take(); break;
      case 3: model.Begin(); break;
      case 4: model.Finish(); break;
      case 5: model.Throw(); break;
      case 6: model.Tick(static_cast<std::int64_t>(op >> 3) * 1000); break;  // up to 31 s
      case 7: model.SetLink((op >> 3) & 1); break;
    }
  }
  model.Settle();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider input(data + 1, size - 1);
  if (data[0] & 1) {
    FuzzBook(input);
  } else {
    FuzzStream(input);
  }
  return 0;
}
