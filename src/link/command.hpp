#pragma once
// One received effect request, shared between the Connector's queue, its taken
// set and the worker until it is answered.
#include <cstdint>
#include <string>

namespace service {

struct Command {
  std::uint32_t id = 0;
  std::string code;
  std::string viewer;
  std::string parameters;
  std::uint32_t type = 0;  // 0 or 1 start, 2 stop
  std::int64_t receivedMs = 0;
  std::int32_t duration = 0;
  // "duration" was there but not a whole number of milliseconds from 0 to
  // 2147483647 (duration is 0 then); durationText is what it held.
  bool durationMalformed = false;
  std::string durationText;
  std::int32_t quantity = 1;
};

}  // namespace service
