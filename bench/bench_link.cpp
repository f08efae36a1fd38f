// Framing plus inbound handling: how many realistic start requests a
// Connector takes per second from 8192-byte reads, with and without the log
// file open (traces on, as by default).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "link/connector.hpp"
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
  while (auto command = connector.PopCommand()) connector.MarkAnswered(command->id);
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

}  // namespace
