#include "actions_check/catalogue_cases.hpp"

#include "testbed/reply_fields.hpp"

namespace catalogue {
namespace {

using S = StopCheck;

// The stand-in game starts with HP 500/500 (base 500), FP 100/100, stamina
// 120/120, souls 1000, playthrough 0, strength 20, dexterity 15, speed 1.0,
// sizes 0.0, slots 20000 to 25000, every flag clear, invisibility word 1.
const std::vector<Case> kCases = {
    // HP
    {"hp", "hp1", 1, {}, {}, 0, {{"hp", "1"}}, S::Nothing},
    {"hp", "hp1", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},
    {"hp", "hphalf", 1, {}, {}, 0, {{"hp", "250"}}, S::Nothing},
    {"hp", "hphalf", 1, {{"basemaxhp", "1"}}, {}, 0, {{"hp", "0"}}, S::Nothing},
    {"hp", "hphalf", 1, {{"basemaxhp", "0"}}, {}, 1, {}, S::Skip},
    {"hp", "hpfull", 1, {{"hp", "100"}}, {}, 0, {{"hp", "500"}}, S::Nothing},
    {"hp", "hpfull", 1, {{"basemaxhp", "-5"}}, {}, 1, {}, S::Skip},
    {"hp", "kill", 1, {}, {}, 0, {{"hp", "0"}}, S::Nothing},
    {"hp", "damage20", 1, {}, {}, 0, {{"hp", "400"}}, S::Nothing},
    {"hp", "damage20", 1, {{"basemaxhp", "100"}, {"hp", "10"}}, {}, 0, {{"hp", "1"}}, S::Nothing},
    {"hp", "damage20", 1, {{"hp", "1"}}, {}, 1, {}, S::Skip},
    {"hp", "damage20", 1, {{"basemaxhp", "0"}}, {}, 1, {}, S::Skip},
    {"hp", "heal20", 1, {{"hp", "100"}}, {}, 0, {{"hp", "200"}}, S::Nothing},
    {"hp", "heal20", 1, {{"basemaxhp", "99"}, {"hp", "50"}}, {}, 0, {{"hp", "69"}}, S::Nothing},
    {"hp", "heal20", 1, {{"hp", "480"}}, {}, 0, {{"hp", "500"}}, S::Nothing},
    {"hp", "heal20", 1, {}, {}, 1, {}, S::Skip},
    {"hp", "ohko", 1, {}, {}, 0, {{"basemaxhp", "1"}}, S::Restores},
    {"hp", "ohko", 1, {{"basemaxhp", "0"}}, {}, 1, {}, S::Skip},
    {"hp", "ohko", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},
    {"hp", "curse", 1, {}, {}, 0, {}, S::Nothing},
    {"hp", "curse", 1, {{"basemaxhp", "0"}}, {}, 1, {}, S::Skip},
    {"hp", "blessing", 1, {}, {}, 0, {}, S::Nothing},
    {"hp", "blessing", 1, {{"basemaxhp", "0"}}, {}, 1, {}, S::Skip},

    // Stamina and FP
    {"stamina and fp", "drainstamina", 1, {}, {}, 0, {{"stamina", "0"}}, S::Nothing},
    {"stamina and fp", "drainstamina", 1, {{"stamina", "0"}}, {}, 1, {}, S::Skip},
    {"stamina and fp", "drainstamina", 1, {{"maxstamina", "0"}}, {}, 1, {}, S::Skip},
    {"stamina and fp", "restorestamina", 1, {{"stamina", "10"}}, {}, 0, {{"stamina", "120"}}, S::Nothing},
    {"stamina and fp", "restorestamina", 1, {}, {}, 1, {}, S::Skip},
    {"stamina and fp", "drainmp", 1, {}, {}, 0, {{"fp", "0"}}, S::Nothing},
    {"stamina and fp", "drainmp", 1, {{"fp", "0"}}, {}, 1, {}, S::Skip},
    {"stamina and fp", "restoremp", 1, {{"fp", "5"}}, {}, 0, {{"fp", "100"}}, S::Nothing},
    {"stamina and fp", "restoremp", 1, {{"maxfp", "0"}, {"fp", "0"}}, {}, 1, {}, S::Skip},
    {"stamina and fp", "nostamina", 1, {}, {}, 0, {{"stamina", "0"}}, S::Nothing},
    {"stamina and fp", "nostamina", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},
    {"stamina and fp", "nomp", 1, {}, {}, 0, {{"fp", "0"}}, S::Nothing},

    // Souls
    {"souls", "soulsadd", 1, {}, {}, 0, {{"souls", "1100"}}, S::Nothing},
    {"souls", "soulsadd", 3, {}, {}, 0, {{"souls", "1300"}}, S::Nothing},
    {"souls", "soulsadd", 1, {{"souls", "-500"}}, {}, 0, {{"souls", "0"}}, S::Nothing},
    {"souls", "soulsadd", 100, {{"souls", "2147483000"}}, {}, 0, {{"souls", "2147483647"}}, S::Nothing},
    {"souls", "soulsadd", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},
    {"souls", "soulssub", 1, {}, {}, 0, {{"souls", "900"}}, S::Nothing},
    {"souls", "soulssub", 2, {{"souls", "150"}}, {}, 0, {{"souls", "0"}}, S::Nothing},
    {"souls", "soulssub", 1, {{"souls", "0"}}, {}, 1, {}, S::Skip},
    {"souls", "soulsleak", 1, {}, {}, 0, {}, S::Nothing},
    {"souls", "soulsleak", 1, {{"souls", "0"}}, {}, 1, {}, S::Skip},
    {"souls", "soulmagnet", 1, {}, {}, 0, {}, S::Nothing},
    {"souls", "soulmagnet", 1, {{"player", "0"}}, {}, 0, {}, S::Nothing},

    // Flags
    {"flags", "noattack", 1, {}, {}, 0, {{"noattack", "64"}}, S::Restores},
    {"flags", "noattack", 1, {{"noattack", "1"}}, {}, 0, {{"noattack", "65"}}, S::Restores},
    {"flags", "noattack", 1, {{"noattack", "64"}}, {}, 1, {}, S::Skip},
    {"flags", "infstamina", 1, {}, {}, 0, {{"pflags", "16"}}, S::Restores},
    {"flags", "infstamina", 1, {{"pflags", "16"}}, {}, 1, {}, S::Skip},
    {"flags", "infmp", 1, {{"pflags", "16"}}, {}, 0, {{"pflags", "48"}}, S::Restores},
    {"flags", "infmp", 1, {{"pflags", "32"}}, {}, 1, {}, S::Skip},
    {"flags", "infinventory", 1, {}, {}, 0, {{"inventory", "8"}}, S::Restores},
    {"flags", "infinventory", 1, {{"inventory", "8"}}, {}, 1, {}, S::Skip},
    {"flags", "invulnerable", 1, {}, {}, 0, {{"invuln", "128"}}, S::Restores},
    {"flags", "invulnerable", 1, {{"invuln", "128"}}, {}, 1, {}, S::Skip},
    {"flags", "invulnerable", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},
    {"flags", "invisible", 1, {}, {}, 0, {{"invis", "0"}}, S::Restores},
    {"flags", "invisible", 1, {{"invis", "0"}}, {}, 1, {}, S::Skip},
    {"flags", "invisible", 1, {{"invis", "256"}}, {}, 1, {}, S::Skip},  // only the low byte tells
    {"flags", "gender", 1, {}, {}, 0, {{"gender", "1"}}, S::Nothing},
    {"flags", "gender", 1, {{"gender", "1"}}, {}, 0, {{"gender", "0"}}, S::Nothing},
    {"flags", "gender", 1, {{"gender", "7"}}, {}, 0, {{"gender", "0"}}, S::Nothing},
    {"flags", "credits", 1, {}, {}, 0, {{"credits", "1"}}, S::Nothing},
    {"flags", "credits", 1, {{"credits", "1"}}, {}, 0, {}, S::Nothing},
    {"flags", "credits", 1, {{"player", "0"}}, {}, 0, {{"credits", "1"}}, S::Nothing},

    // Speed
    {"speed", "playerspeedinc", 1, {}, {}, 0, {{"speed", "1.3"}}, S::Restores},
    {"speed", "playerspeedinc", 1, {}, {"playerspeedinc"}, 0, {{"speed", "1.7"}}, S::Restores},
    {"speed", "playerspeedinc", 1, {}, {"playerspeedinc", "playerspeedinc"}, 1, {}, S::Skip},
    {"speed", "playerspeedinc", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},
    {"speed", "playerspeeddec", 1, {}, {}, 0, {{"speed", "0.75"}}, S::Restores},
    {"speed", "playerspeeddec", 1, {}, {"playerspeeddec"}, 0, {{"speed", "0.5"}}, S::Restores},
    {"speed", "playerspeeddec", 1, {}, {"playerspeeddec", "playerspeeddec"}, 1, {}, S::Skip},
    {"speed", "playerspeeddec", 1, {}, {"playerspeedinc"}, 0, {{"speed", "1.0"}}, S::Restores},
    {"speed", "freeze", 1, {}, {}, 0, {{"speed", "0.0"}}, S::Restores},
    {"speed", "freeze", 1, {}, {"playerspeedinc"}, 0, {{"speed", "0.0"}}, S::Restores},
    {"speed", "freeze", 1, {}, {"animemode"}, 1, {}, S::Skip},
    {"speed", "freeze", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},

    // Anime mode
    {"anime mode",
     "animemode",
     1,
     {},
     {},
     0,
     {{"speed", "4.0"},
      {"slot0", "110000"},
      {"slot1", "110000"},
      {"slot2", "110000"},
      {"slot3", "110000"},
      {"slot4", "110000"},
      {"slot5", "110000"},
      {"pflags", "16"}},
     S::Restores},
    {"anime mode", "animemode", 1, {}, {"playerspeedinc"}, 1, {}, S::Skip},
    {"anime mode", "animemode", 1, {}, {"freeze"}, 1, {}, S::Skip},
    {"anime mode", "animemode", 1, {}, {"animemode"}, 1, {}, S::Skip},
    {"anime mode", "playerspeedinc", 1, {}, {"animemode"}, 1, {}, S::Skip},
    {"anime mode", "animemode", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},

    // Sizes
    {"sizes", "headsize_lg", 1, {}, {}, 0, {{"head", "8.0"}}, S::Restores},
    {"sizes", "headsize_lg", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},
    {"sizes",
     "bodysize_lg",
     1,
     {},
     {},
     0,
     {{"body0", "5.0"}, {"body1", "5.0"}, {"body2", "5.0"}, {"body3", "5.0"}, {"body4", "5.0"}, {"body5", "5.0"}},
     S::Restores},
    {"sizes", "bodysize_lg", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},

    // Attributes
    {"attributes", "clumsy", 1, {}, {}, 0, {{"str", "1"}, {"dex", "1"}}, S::Restores},
    {"attributes", "clumsy", 1, {{"dex", "1"}}, {}, 0, {{"str", "1"}}, S::Restores},
    {"attributes", "clumsy", 1, {{"str", "1"}}, {}, 1, {}, S::Skip},
    {"attributes", "clumsy", 1, {{"player", "0"}}, {}, 1, {}, S::Skip},

    // Playthrough
    {"playthrough", "playthrunuminc", 1, {}, {}, 0, {{"playthrough", "1"}}, S::Restores},
    {"playthrough", "playthrunuminc", 1, {{"playthrough", "7"}}, {}, 0, {{"playthrough", "8"}}, S::Restores},
    {"playthrough", "playthrunuminc", 1, {{"playthrough", "8"}}, {}, 1, {}, S::Skip},
    {"playthrough", "playthrunumdec", 1, {{"playthrough", "3"}}, {}, 0, {{"playthrough", "2"}}, S::Restores},
    {"playthrough", "playthrunumdec", 1, {}, {}, 1, {}, S::Skip},
    {"playthrough", "playthrunumdec", 1, {{"playthrough", "9"}}, {}, 0, {{"playthrough", "8"}}, S::Restores},

    // Diagnostics read only.
    {"diagnostics", "sbprobe", 1, {}, {}, 0, {}, S::Nothing},
    {"diagnostics", "stateprobe", 1, {}, {}, 0, {}, S::Nothing},
    {"diagnostics", "regprobe", 1, {}, {}, 0, {}, S::Nothing},
    {"diagnostics", "sbprobe", 1, {{"player", "0"}}, {}, 0, {}, S::Nothing},

    // Codes the game link does not know.
    {"unknown", "SBPROBE", 1, {}, {}, 2, {}, S::Skip},
    {"unknown", "Hp1", 1, {}, {}, 2, {}, S::Skip},
    {"unknown", "hp1 ", 1, {}, {}, 2, {}, S::Skip},
    {"unknown", "spawn_boss", 1, {}, {}, 2, {}, S::Skip},
    {"unknown", "spawn_", 1, {}, {}, 2, {}, S::Skip},
    {"unknown", "stopall", 1, {}, {}, 2, {}, S::Skip},
    {"unknown", "", 1, {}, {}, 2, {}, S::Skip},
};

// A key that the state lacks becomes "(missing)", which then differs from the expected value, so a
// vanished field is reported like a wrong one.
std::string Text(const testbed::Fields& values, const std::string& key) {
  return testbed::FieldText(values, key).value_or("(missing)");
}

// Every difference between what is and what should be.
void Compare(const std::map<std::string, std::string>& expected, const std::map<std::string, std::string>& actual,
             const std::string& when, std::vector<std::string>& failures) {
  // Only the expected keys are walked, so a field found in actual alone goes unreported. Run
  // passes in whole states, which is how fields that a row does not name are checked too.
  for (const auto& [key, value] : expected) {
    const std::string got = Text(actual, key);
    // Values are compared as text, not as numbers. The table must write them just as the state
    // prints them: a speed of "1" would not match "1.0".
    if (got != value) failures.push_back(when + ": " + key + " is " + got + ", expected " + value);
  }
}

}  // namespace

// Hands out the one table by reference, in the order written. The table is filled during static
// initialisation, so this must not be called from the initialiser of a static in another file,
// which might run earlier and find it empty.
const std::vector<Case>& Cases() { return kCases; }

// Names a case in a failure line, for example "damage20" x1 (basemaxhp=100 hp=10), or "freeze" x1
// (running animemode). The quotes let a reader see the empty code and the blank at the end of "hp1
// ".
std::string Describe(const Case& c) {
  std::string text = std::string("\"") + c.code + "\" x" + std::to_string(c.quantity) + " (";
  for (const Setting& s : c.setup) text += std::string(s.key) + "=" + s.value + " ";
  for (const char* code : c.running) text += std::string("running ") + code + " ";
  // Each entry above leaves a blank behind it, and the last one is dropped here. With no settings
  // and nothing running, the text ends in "(" and stays as it is, giving "()".
  if (text.back() == ' ') text.pop_back();
  return text + ")";
}

// Failures are gathered, not thrown, so one run can report a wrong result, wrong fields and a bad
// stop together. Only a failed preparation ends it early.
std::vector<std::string> Run(testbed::GameWorld& world, const EffectCalls& calls, const Case& c) {
  std::vector<std::string> failures;
  // Settings are made in the order of the row, and one that is refused does not keep the others
  // from being tried, so all the refusals are reported at once.
  for (const Setting& s : c.setup) {
    std::string error;
    if (!world.Set(s.key, s.value, error)) failures.push_back("setup " + std::string(s.key) + ": " + error);
  }
  // These start after the settings and with a quantity of 1. A code may be listed twice:
  // playerspeedinc running twice uses up both steps, which is why the third start is expected to
  // give 1.
  for (const char* code : c.running) {
    if (std::int32_t r = calls.apply(code, 1); r != 0) {
      failures.push_back(std::string("could not start the running ") + code + ": " + std::to_string(r));
    }
  }
  // Without its preparation the case would be tested from the wrong state, and the differences
  // found would say nothing about the effect.
  if (!failures.empty()) return failures;

  // Taken after the settings and the running effects, so that it is the state the tested effect
  // meets and must later give back. For freeze on top of playerspeedinc it holds a speed of 1.3,
  // not 1.0.
  const auto before = testbed::ParseFields(world.State());
  // The result is 0 for applied, 1 for not applied and 2 for an unknown code. A wrong one does not
  // end the case, since the state may tell more.
  const std::int32_t result = calls.apply(c.code, c.quantity);
  if (result != c.result) {
    failures.push_back("start gave " + std::to_string(result) + ", expected " + std::to_string(c.result));
  }
  // Begins as the full state and replaces only the fields the row names, so every other field must
  // keep its value. For infmp with pflags at 16, only pflags may change, to 48. A row without
  // changes, as for a refused start, demands that nothing moves.
  auto expected = before;
  for (const Setting& s : c.changes) expected[s.key] = s.value;
  // Kept for the stop as well: where a stop must do nothing, this is the state that has to remain.
  const auto started = testbed::ParseFields(world.State());
  Compare(expected, started, "after the start", failures);

  // In the table, Skip goes with the starts that are refused, where there is nothing to stop.
  // Effects that act once are stopped too: the call must still give true.
  if (c.stop != StopCheck::Skip) {
    if (!calls.stop(c.code)) failures.push_back("stop gave false");
    // With Restores the state must return to before: ohko takes basemaxhp from 500 to 1, and the
    // stop must bring back 500. With Nothing it must stay as started: after hp1, hp remains 1.
    Compare(c.stop == StopCheck::Restores ? before : started, testbed::ParseFields(world.State()), "after the stop", failures);
  }
  // The last one started is stopped first, with one stop for each start, so a code listed twice is
  // stopped twice. This has to happen even when the case failed, because the effect state outlives
  // this world and the caller expects it at rest.
  for (auto it = c.running.rbegin(); it != c.running.rend(); ++it) {
    if (!calls.stop(*it)) failures.push_back(std::string("could not stop the running ") + *it);
  }
  return failures;
}

}  // namespace catalogue
