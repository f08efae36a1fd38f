// Framing plus inbound handling: how many realistic start requests a
// Connector takes per second from 8192-byte reads, with and without the log
// file open (traces on, as by default). And the framer alone: its cost per
// byte must not grow with the size of a message.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "link/connector.hpp"
#include "link/framer.hpp"
#include "platform/standin.hpp"
#include "support/logger.hpp"

namespace {

// A start request as the service sends it, with its terminator.
std::string StartRequest(int id) {
  return "{\"id\":" + std::to_string(id) +
         ",\"type\":1,\"code\":\"invincible\",\"viewer\":\"SomeViewer_42\",\"viewers\":[{\"id\":\"u1\","
         "\"name\":\"SomeViewer_42\"}],\"duration\":30000,\"quantity\":1,\"parameters\":[]}" +
         std::string(1, '\0');
}

std::string Stream(int messages) {
  std::string stream;
  for (int i = 1; i <= messages; ++i) stream += StartRequest(1000 + i);
  return stream;
}

void FeedAndDrain(service::Connector& connector, const std::string& stream) {
  constexpr std::size_t kRead = 8192;
  for (std::size_t at = 0; at < stream.size(); at += kRead) {
    connector.HandleReceived(stream.data() + at, std::min(kRead, stream.size() - at));
  }
  while (auto command = connector.PopCommand()) {
    connector.HandleTaken(command, [&](const auto& taken) { connector.Respond(taken->id, 0, ""); });
  }
}

void BM_LinkStartRequests(benchmark::State& state) {
  const int messages = 256;
  const std::string stream = Stream(messages);
  service::Connector connector;
  for (auto _ : state) FeedAndDrain(connector, stream);
  state.SetItemsProcessed(state.iterations() * messages);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_LinkStartRequests);

void BM_LinkStartRequestsLogged(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "morvane-bench-link";
  std::filesystem::create_directories(dir);
  platform::standin::SetModulePath((dir / "morvane_sb_tcp.so").string());
  int token = 0;
  support::Logger::open(&token);
  const int messages = 256;
  const std::string stream = Stream(messages);
  service::Connector connector;
  for (auto _ : state) FeedAndDrain(connector, stream);
  support::Logger::close();
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(state.iterations() * messages);
}
BENCHMARK(BM_LinkStartRequestsLogged);

constexpr std::size_t kRead = 8192;

// A start request padded to size bytes (terminator included) with a long viewer name.
std::string PaddedRequest(std::size_t size) {
  const std::string head = R"({"id":1,"type":1,"code":"hp1","viewer":")";
  const std::string tail = "\"}";
  return head + std::string(size - head.size() - tail.size() - 1, 'v') + tail + std::string(1, '\0');
}

std::size_t FeedInReads(service::Framer& framer, std::string_view stream) {
  std::size_t messages = 0;
  for (std::size_t at = 0; at < stream.size(); at += kRead) {
    messages += framer.Feed(stream.substr(at, std::min(kRead, stream.size() - at))).messages.size();
  }
  return messages;
}

// Frames the whole stream each iteration; reports the time per byte.
void FrameAll(benchmark::State& state, const std::string& stream) {
  for (auto _ : state) {
    service::Framer framer;
    benchmark::DoNotOptimize(FeedInReads(framer, stream));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(stream.size()));
  state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(stream.size()) * 1e-9,
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

// About 4 MiB of messages of one size, in 8 KiB reads.
void BM_FramingPerByte(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string stream;
  while (stream.size() < (std::size_t{4} << 20)) stream += PaddedRequest(size);
  FrameAll(state, stream);
}
BENCHMARK(BM_FramingPerByte)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// 16 MiB of one object that never ends, in 8 KiB reads: skipped past 1 MiB.
void BM_FramingUnterminated16MiB(benchmark::State& state) {
  std::string stream = R"({"id":1,"type":1,"code":"hp1","viewer":")";
  stream.resize(std::size_t{16} << 20, 'v');
  FrameAll(state, stream);
}
BENCHMARK(BM_FramingUnterminated16MiB)->Unit(benchmark::kMillisecond);

}  // namespace
