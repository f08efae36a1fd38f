#pragma once
// Every effect code of the catalogue against the stand-in game's world, as a
// table of cases shared by the unit tests and morvane-actions-check (both
// builds): the world's values before, the start's result, exactly the values
// the start changes, and what its stop leaves.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testbed/game/game_world.hpp"

namespace catalogue {

struct Setting {
  const char* key;
  const char* value;
};

enum class StopCheck {
  Restores,  // the stop succeeds and every value is back as before the start
  Nothing,   // the stop succeeds and changes nothing (a one-shot effect, or nothing to undo)
  Skip,      // the start failed: nobody stops it
};

struct Case {
  const char* family;
  const char* code;
  std::int32_t quantity;
  std::vector<Setting> setup;        // values the game has before anything
  std::vector<const char*> running;  // effects started first (and stopped last, in reverse)
  std::int32_t result;               // of the start
  std::vector<Setting> changes;      // every value the start changes, with its new value
  StopCheck stop;
};

// The starts and stops under test.
struct EffectCalls {
  std::function<std::int32_t(std::string_view code, std::int32_t quantity)> apply;
  std::function<bool(std::string_view code)> stop;
};

[[nodiscard]] const std::vector<Case>& Cases();
// Runs one case on a world whose player is in place; the failures, empty when
// it held.
[[nodiscard]] std::vector<std::string> Run(testbed::GameWorld& world, const EffectCalls& calls, const Case& c);
// "code (setup; running)" for messages.
[[nodiscard]] std::string Describe(const Case& c);

}  // namespace catalogue
