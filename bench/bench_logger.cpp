// Cost of one log line (formatting plus one unbuffered write).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "platform/standin.hpp"
#include "support/logger.hpp"

namespace {

void BM_LogLine(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "morvane-bench-log";
  std::filesystem::create_directories(dir);
  platform::standin::SetModulePath((dir / "morvane_sb_tcp.so").string());
  int token = 0;
  support::LogFile log;
  log.Open(&token);
  for (auto _ : state) {
    log.Log(support::kInfo, "effect %s: applied (id=%u dur=%d qty=%d)", "invincible", 42u, 30000, 1);
  }
  log.Close();
  std::filesystem::remove_all(dir);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLine);

}  // namespace
