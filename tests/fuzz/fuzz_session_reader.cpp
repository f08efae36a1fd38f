// Any bytes as a session's recording given to morvane-replay: never a crash or
// an abort, a verdict of 0, 1 or 2 with its line for 1 and 2, and an
// anonymized copy for every file the reader accepts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "anonymize.hpp"
#include "replay_run.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view content(reinterpret_cast<const char*>(data), size);
  const replay::ReplayReport report = replay::ReplayText(content);
  switch (report.verdict) {
    case replay::Verdict::Same:
      break;
    case replay::Verdict::Different:
    case replay::Verdict::Unusable:
      if (report.difference.rfind("line ", 0) != 0) std::abort();
      break;
    default:
      std::abort();
  }
  replay::ReadError error;
  const bool readable = replay::ReadSession(content, error).has_value();
  if (replay::Anonymize(content, error).has_value() != readable) std::abort();
  return 0;
}
