#include "testbed/game/game_commands.hpp"

#include <cstdio>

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
  return commands;
}

}  // namespace testbed
