// Two halves, chosen by the input's first byte.
//
// The stream: arbitrary bytes, cut into reads at arbitrary points, through the
// framing and the inbound handling of a Connector without a socket, with the
// worker's and the timer's side of the queue in between; the framer, with a
// small cap, agrees with the plain rules on every stream that stays under it.
//
// The request book, through a Connector without a socket: random
// interleavings of arrivals (few ids, used again, a queue of four), the worker
// taking and applying (answering once, twice or not at all, or throwing),
// reports on running timed effects under their ids (also while another request
// is applied), expiries and link losses, checked by an oracle that counts what
// goes out under each id: no request answered twice, no report held back, and
// once the link is up and the worker and the timer have had their turn, each
// request has its answer (but one replaced while queued by a request with its
// id, which gets none by design).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "link/connector.hpp"
#include "support/bridge_config.hpp"
#include "link/framer.hpp"
#include "link/protocol.hpp"
#include "support/reference_framing.hpp"

namespace {

std::int64_t fakeNowNs = 1'000'000'000'000;

void Check(bool condition) {
  if (!condition) std::abort();
}

void FuzzStream(FuzzedDataProvider& input) {
  service::Connector connector([] { return fakeNowNs; }, [](std::string_view) {});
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

// The request book through a Connector whose messages go to an outbox. What
// the wire shows is only ids, so the oracle counts by id: the answers under an
// id never outnumber the requests sent under it (less those replaced while
// queued, which get none by design), every report on a running effect goes out
// as it was made, and once the worker and the timer have had their turn every
// request has its answer.
class BookModel {
 public:
  explicit BookModel(FuzzedDataProvider& input) : input_(input) {}

  void Arrive(std::uint32_t id, std::uint32_t type) {
    auto command = std::make_shared<service::Command>();
    command->id = id;
    command->type = type;
    command->receivedMs = connector_.ElapsedMs();
    ++arrived_[id];
    busy_ = false;
    connector_.EnqueueCommand(command);
    if (busy_) return;  // answered at once, not queued
    if (queued_.count(id) != 0) --arrived_[id];  // the queued one is replaced: no answer for it
    queued_[id] = command->receivedMs;
  }

  // The worker takes the next request (only while the link is up).
  void Take() {
    if (held_ || !linkUp_) return;
    held_ = connector_.PopCommand();
    if (!held_) {
      Check(queued_.empty());
      return;
    }
    Check(!queued_.empty() && queued_.begin()->first == held_->id);  // in id order
    queued_.erase(queued_.begin());
  }

  // The worker applies what it took; what dispatch does comes from the input.
  void Dispatch(bool settling) {
    if (!held_) return;
    const std::shared_ptr<service::Command> command = std::move(held_);
    try {
      connector_.HandleTaken(command, [&](const std::shared_ptr<service::Command>& taken) {
        Applying(*taken, settling);
      });
    } catch (const std::runtime_error&) {
      // Left to the expiry.
    }
  }

  void Tick(std::int64_t ms) {
    nowNs_ += ms * 1'000'000;
    const std::int64_t nowMs = connector_.ElapsedMs();
    std::erase_if(queued_, [&](const auto& entry) { return nowMs - entry.second > service::kExpiryMs; });
    connector_.RunTimerPass();
  }

  // A report on a running effect (paused, resumed, ended), as the engine sends
  // it between requests.
  void Report(std::uint8_t pick) {
    if (running_.empty()) return;
    auto it = running_.begin();
    std::advance(it, pick % running_.size());
    const std::uint32_t id = *it;
    const std::int32_t status = (pick >> 4) % 3 == 0 ? service::kStatusPaused
                                : (pick >> 4) % 3 == 1 ? service::kStatusResumed
                                                       : service::kStatusFinished;
    SendReport(id, status);
    if (status == service::kStatusFinished) running_.erase(it);
  }

  void SetLink(bool up) { linkUp_ = up; }

  // The link up, the worker and the timer have their turn: every request has
  // exactly one answer.
  void Settle() {
    linkUp_ = true;
    for (int guard = 0; guard < 100000; ++guard) {
      if (!held_) Take();
      if (!held_) break;
      Dispatch(true);
    }
    Tick(service::kExpiryMs + 1);
    for (const auto& [id, count] : arrived_) Check(answers_[id] == count);
    Check(reportsSeen_ == reportsMade_);
  }

 private:
  // Dispatch: reports on other effects and timer passes may come between, then
  // one way to end. While settling, it answers.
  void Applying(const service::Command& command, bool settling) {
    for (;;) {
      const std::uint8_t op = settling || input_.remaining_bytes() == 0 ? 0 : input_.ConsumeIntegral<std::uint8_t>();
      switch (op % 8) {
        case 0:  // applied; a timed start runs on under its id
          connector_.Respond(command.id, service::kStatusSuccess, "");
          if (service::IsStartType(command.type) && (op & 8) != 0) running_.insert(command.id);
          return;
        case 1:  // answered twice: the second must not go out
          connector_.Respond(command.id, service::kStatusNotApplied, service::kNotAppliedMessage);
          connector_.Respond(command.id, service::kStatusSuccess, "");
          return;
        case 2: {  // a stop-all ends another effect on the way
          for (std::uint32_t id : running_) {
            if (id == command.id) continue;
            SendReport(id, service::kStatusSuccess);
            running_.erase(id);
            break;
          }
          break;
        }
        case 3: Tick(static_cast<std::int64_t>(op >> 3) * 1000); break;
        case 4: Arrive((op >> 3) & 7, (op >> 6) & 1); break;
        case 5: throw std::runtime_error("dispatch failed");
        case 6: return;  // no answer: the Connector answers status 3
        case 7:  // a stop of the effect under its own id: its end is the stop's answer
          connector_.Respond(command.id, service::kStatusSuccess, "");
          running_.erase(command.id);
          return;
      }
      Invariants();
    }
  }

  void SendReport(std::uint32_t id, std::int32_t status) {
    ++reportsMade_[id];
    connector_.Respond(id, status, kReport);
    Check(reportsSeen_[id] == reportsMade_[id]);  // never held back
  }

  // One message the Connector sent: {"id":N, "status":S[,"message":"..."]} and 0x00.
  void Out(std::string_view bytes) {
    constexpr std::string_view kId = "{\"id\":";
    Check(bytes.size() > kId.size() && bytes.substr(0, kId.size()) == kId && bytes.back() == '\0');
    const auto id = static_cast<std::uint32_t>(std::strtoul(bytes.data() + kId.size(), nullptr, 10));
    if (bytes.find(",\"message\":\"" + std::string(kReport) + "\"}") != std::string_view::npos) {
      ++reportsSeen_[id];
      return;
    }
    if (bytes.find(",\"message\":\"" + std::string(service::kBusyMessage) + "\"}") != std::string_view::npos) {
      busy_ = true;
    }
    ++answers_[id];
    Invariants();
  }

  void Invariants() {
    for (const auto& [id, count] : answers_) Check(count <= arrived_[id]);
  }

  static constexpr const char* kReport = "report";

  FuzzedDataProvider& input_;
  std::int64_t nowNs_ = 1'000'000'000'000;
  service::Connector connector_{[this] { return nowNs_; }, [this](std::string_view bytes) { Out(bytes); },
                                service::QueueBound{4, std::size_t{1} << 20}};
  std::map<std::uint32_t, int> arrived_;  // requests under each id that are owed an answer
  std::map<std::uint32_t, int> answers_;
  std::map<std::uint32_t, int> reportsMade_;
  std::map<std::uint32_t, int> reportsSeen_;
  std::map<std::uint32_t, std::int64_t> queued_;  // id -> arrival, as the queue should be
  std::set<std::uint32_t> running_;               // timed effects running under these ids
  std::shared_ptr<service::Command> held_;
  bool linkUp_ = true;
  bool busy_ = false;
};

void FuzzBook(FuzzedDataProvider& input) {
  BookModel model(input);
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
      case 3: model.Dispatch(false); break;
      case 4: model.Report(op >> 3); break;
      case 5: model.Report(op); break;
      case 6: model.Tick(static_cast<std::int64_t>(op >> 3) * 1000); break;  // up to 31 s
      case 7: model.SetLink((op >> 3) & 1); break;
    }
  }
  model.Settle();
}

}  // namespace

// The address sanitizer's own work per allocation (filling it, holding freed
// blocks back) would cost more than the code under test: blocks are not
// filled, and the quarantine is kept small.
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=0:quarantine_size_mb=16"; }

// No log is open here: the traces' text would be built only to be dropped.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  support::Config().apply("LogTcpMessages=0\nLogConnectionEvents=0\n");
  return 0;
}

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
