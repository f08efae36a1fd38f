#include "testbed/key_command.hpp"

namespace testbed {
namespace {

constexpr int kVirtualKeyF8 = 0x77;
constexpr int kVirtualKeyF9 = 0x78;
constexpr long long kMaxHoldMs = 60000;
constexpr const char* kUsage = "usage: key F8|F9 [hold MS]";

}  // namespace

Command KeyCommand() {
  return Command{"key", "key F8|F9 [hold MS]", [](const Args& args) -> Reply {
                   if (args.size() != 1 && args.size() != 3) return Error(kUsage);
                   int key = 0;
                   if (args[0] == "F8" || args[0] == "f8") {
                     key = kVirtualKeyF8;
                   } else if (args[0] == "F9" || args[0] == "f9") {
                     key = kVirtualKeyF9;
                   } else {
                     return Error(kUsage);
                   }
                   long long hold = kDefaultKeyHoldMs;
                   if (args.size() == 3 && (args[1] != "hold" || !ParseInt(args[2], hold) || hold < 0 || hold > kMaxHoldMs)) {
                     return Error(kUsage);
                   }
                   std::string error;
                   if (!PressKey(key, static_cast<unsigned>(hold), error)) return Error(error);
                   return Ok();
                 }};
}

}  // namespace testbed
