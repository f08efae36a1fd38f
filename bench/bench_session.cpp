// The flight recorder's costs: one event noted on the worker (a message's
// bytes formatted into the buffer under its lock), and an hour of a busy
// session (1000 requests, timed effects running throughout) recorded, with
// its file's size, and replayed by morvane-replay's code.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "busy_session.hpp"
#include "replay_run.hpp"
#include "support/session_recorder.hpp"

namespace {

std::filesystem::path TempFile(const char* name) {
  return std::filesystem::temp_directory_path() / (std::string("morvane-bench-") + name);
}

void BM_RecordOneEvent(benchmark::State& state) {
  const auto path = TempFile("event.session");
  support::SessionRecorder recorder;
  std::filesystem::remove(path);  // a recording is only ever a new file
  if (!recorder.Open(platform::Widen(path.string()), "", 0)) {
    state.SkipWithError("cannot write the session file");
    return;
  }
  const std::string answer = "{\"id\":1234, \"status\":0, \"timeRemaining\":60000}";
  std::int64_t n = 0;
  for (auto _ : state) {
    recorder.Note(support::SessionLine("out").Text("b", answer));
    if (++n % 256 == 0) {
      state.PauseTiming();
      recorder.Flush();  // the worker's one write per cycle, not the event's cost
      state.ResumeTiming();
    }
  }
  recorder.Close();
  std::filesystem::remove(path);
}
BENCHMARK(BM_RecordOneEvent);

void BM_ReplayABusyHour(benchmark::State& state) {
  const auto path = TempFile("hour.session");
  replay::BusySession hour;  // 36000 cycles of 100 ms, 1000 requests
  if (!replay::RecordBusySession(platform::Widen(path.string()), hour)) {
    state.SkipWithError("cannot write the session file");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  std::filesystem::remove(path);
  for (auto _ : state) {
    const replay::ReplayReport report = replay::ReplayText(content);
    if (report.verdict != replay::Verdict::Same) state.SkipWithError(report.difference.c_str());
    benchmark::DoNotOptimize(report.compared);
  }
  state.counters["file_MB"] = static_cast<double>(content.size()) / (1024.0 * 1024.0);
  state.counters["lines"] = static_cast<double>(std::count(content.begin(), content.end(), '\n'));
}
BENCHMARK(BM_ReplayABusyHour)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
