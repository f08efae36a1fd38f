#include "testbed/game_view.hpp"

#include <cstdlib>
#include <sstream>

#include "testbed/reply_fields.hpp"

namespace testbed {
namespace {

using Values = Fields;

std::string Get(const Values& values, const std::string& key) { return FieldText(values, key).value_or("?"); }

ViewBar Bar(const Values& values, const char* label, const std::string& key, const std::string& maxKey,
            std::uint32_t colour) {
  const std::string value = Get(values, key), max = Get(values, maxKey);
  const double v = std::strtod(value.c_str(), nullptr), m = std::strtod(max.c_str(), nullptr);
  double fill = m > 0 ? v / m : 0;
  fill = fill < 0 ? 0 : (fill > 1 ? 1 : fill);
  return ViewBar{std::string(label) + " " + value + "/" + max, fill, colour};
}

}  // namespace

GameView DescribeGame(const std::string& state, const std::string& characters) {
  const Values values = ParseFields(state);
  GameView view;
  view.bars.push_back(Bar(values, "HP", "hp", "maxhp", 0x002828C8));
  view.bars.push_back(Bar(values, "Stamina", "stamina", "maxstamina", 0x0032B432));
  view.bars.push_back(Bar(values, "FP", "fp", "maxfp", 0x00C87828));

  view.lines.push_back("Souls " + Get(values, "souls") + "    Speed " + Get(values, "speed") + "    Head " +
                       Get(values, "head"));
  std::string body = "Body";
  for (int i = 0; i < 6; ++i) body += " " + Get(values, "body" + std::to_string(i));
  view.lines.push_back(body);

  std::string flags;
  for (const char* key : {"invuln", "noattack", "invis", "pflags", "online"}) {
    const std::string value = Get(values, key);
    if (value != "0" && value != "?") flags += std::string(flags.empty() ? "" : ", ") + key + "=" + value;
  }
  view.lines.push_back("Flags: " + (flags.empty() ? std::string("none") : flags));
  view.lines.push_back(Get(values, "player") == "1" ? "Player: in the world" : "Player: away (loading)");

  // "index:team:hp/maxhp:distance"; entry 0 is the player.
  std::istringstream in(characters);
  std::string entry;
  std::vector<std::string> nearby;
  while (in >> entry) {
    std::istringstream fields(entry);
    std::string index, team, hp, distance;
    if (!std::getline(fields, index, ':') || !std::getline(fields, team, ':') || !std::getline(fields, hp, ':') ||
        !std::getline(fields, distance)) {
      continue;
    }
    if (index == "0") continue;
    nearby.push_back("  #" + index + " team " + team + ", HP " + hp + ", " + distance + " m");
  }
  view.lines.push_back("Nearby characters: " + std::to_string(nearby.size()));
  for (std::size_t i = 0; i < nearby.size() && i < 8; ++i) view.lines.push_back(nearby[i]);
  if (nearby.size() > 8) view.lines.push_back("  ... and " + std::to_string(nearby.size() - 8) + " more");
  return view;
}

}  // namespace testbed
