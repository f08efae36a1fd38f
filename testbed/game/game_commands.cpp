#include "testbed/game/game_commands.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

namespace testbed {
namespace {

std::string Hex(const void* address) {
  char text[32];
  std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
  return text;
}

// A command without arguments.
Command Simple(const char* name, std::function<void()> action) {
  return Command{name, name, [name, action](const Args& args) -> Reply {
                   if (!args.empty()) return Error(std::string("usage: ") + name);
                   action();
                   return Ok();
                 }};
}

bool ParseFloatArg(const std::string& text, float& value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

// A map identifier in hexadecimal, with or without 0x.
bool ParseMapId(std::string text, std::uint32_t& id) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  if (text.empty() || text.size() > 8) return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 16);
  if (errno != 0 || end == nullptr || *end != '\0' || text[0] == '-' || text[0] == '+') return false;
  id = static_cast<std::uint32_t>(value);
  return true;
}

Reply EnemyCommand(GameWorld& world, const Args& args) {
  const char* usage = "usage: enemy add TEAM DIST HP MAXHP | enemy list | enemy nopos";
  if (args.empty()) return Error(usage);
  if (args[0] == "add") {
    long long team = 0, hp = 0, maxHp = 0;
    float dist = 0;
    constexpr long long kMin = std::numeric_limits<std::int32_t>::min(), kMax = std::numeric_limits<std::int32_t>::max();
    if (args.size() != 5 || !ParseInt(args[1], team) || team < 0 || team > 255 || !ParseFloatArg(args[2], dist) ||
        !ParseInt(args[3], hp) || hp < kMin || hp > kMax || !ParseInt(args[4], maxHp) || maxHp < kMin || maxHp > kMax) {
      return Error("usage: enemy add TEAM DIST HP MAXHP (team 0 to 255, distance in metres, whole HP)");
    }
    auto index = world.AddCharacter(static_cast<std::uint8_t>(team), dist, static_cast<std::int32_t>(hp),
                                    static_cast<std::int32_t>(maxHp));
    if (!index) return Error("the character array is full");
    return Ok(std::to_string(*index));
  }
  if (args.size() != 1) return Error(usage);
  if (args[0] == "list") return Ok(world.ListCharacters());
  if (args[0] == "nopos") {
    world.HidePositions();
    return Ok();
  }
  return Error(usage);
}

}  // namespace

std::vector<Command> GameCommands(GameWorld& world) {
  std::vector<Command> commands;
  commands.push_back(Command{"state", "state", [&world](const Args& args) -> Reply {
                               if (!args.empty()) return Error("usage: state");
                               return Ok(world.State());
                             }});
  commands.push_back(Command{"set", "set KEY VALUE", [&world](const Args& args) -> Reply {
                               if (args.size() != 2) return Error("usage: set KEY VALUE");
                               std::string error;
                               if (!world.Set(args[0], args[1], error)) return Error(error);
                               return Ok();
                             }});
  commands.push_back(Command{"load", "load MS", [&world](const Args& args) -> Reply {
                               long long ms = 0;
                               if (args.size() != 1 || !ParseInt(args[0], ms) || ms < 0 || ms > 3600000) {
                                 return Error("usage: load MS (milliseconds of loading screen, 0 to 3600000)");
                               }
                               world.Load(static_cast<std::uint64_t>(ms));
                               return Ok();
                             }});
  commands.push_back(Simple("die", [&world] { world.Die(); }));
  commands.push_back(Simple("revive", [&world] { world.Revive(); }));
  commands.push_back(Command{"online", "online N", [&world](const Args& args) -> Reply {
                               long long n = 0;
                               if (args.size() != 1 || !ParseInt(args[0], n) || n < 0 || n > 255) {
                                 return Error("usage: online N (0 to 255)");
                               }
                               world.SetOnline(static_cast<std::uint8_t>(n));
                               return Ok();
                             }});
  commands.push_back(Simple("unlink", [&world] { world.Unlink(); }));
  commands.push_back(Simple("relink", [&world] { world.Relink(); }));
  commands.push_back(Command{"anchors", "anchors", [&world](const Args& args) -> Reply {
                               if (!args.empty()) return Error("usage: anchors");
                               const StaticPointers& p = world.pointers();
                               return Ok("basea=" + Hex(p.gameDataManager) + " baseb=" + Hex(p.worldChrManager) +
                                         " gamestate=" + Hex(p.gameState));
                             }});
  commands.push_back(Command{"enemy", "enemy add TEAM DIST HP MAXHP|list|nopos",
                             [&world](const Args& args) { return EnemyCommand(world, args); }});
  commands.push_back(Command{"map", "map ID", [&world](const Args& args) -> Reply {
                               std::uint32_t id = 0;
                               if (args.size() != 1 || !ParseMapId(args[0], id)) {
                                 return Error("usage: map ID (hexadecimal map identifier; 0 for none)");
                               }
                               world.SetMap(id);
                               return Ok();
                             }});
  commands.push_back(Command{"npcfault", "npcfault off|fault|debugprint|handled|throw", [&world](const Args& args) -> Reply {
                               static const std::pair<const char*, NpcMisbehaviour> kModes[] = {
                                   {"off", NpcMisbehaviour::Off},          {"fault", NpcMisbehaviour::Fault},
                                   {"on", NpcMisbehaviour::Fault},         {"debugprint", NpcMisbehaviour::DebugPrint},
                                   {"handled", NpcMisbehaviour::Handled},  {"throw", NpcMisbehaviour::Throw}};
                               for (const auto& [name, how] : kModes) {
                                 if (args.size() != 1 || args[0] != name) continue;
                                 std::string error;
                                 if (!world.SetNpcMisbehaviour(how, error)) return Error(error);
                                 return Ok();
                               }
                               return Error("usage: npcfault off|fault|debugprint|handled|throw");
                             }});
  commands.push_back(Command{"spawns", "spawns", [&world](const Args& args) -> Reply {
                               if (!args.empty()) return Error("usage: spawns");
                               return Ok(std::to_string(world.Spawns()));
                             }});
  return commands;
}

}  // namespace testbed
