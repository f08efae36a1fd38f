/*
 * Turns the bit mask of found signatures into log lines and an overlay note. Update compares the
 * link's picture with the last one reported and goes on only when they differ, so calling it every
 * cycle logs once per change.
 */
#include "core/game_build_report.hpp"

#include <cstdio>

#include "effects/effect_availability.hpp"
#include "effects/effect_catalog.hpp"
#include "support/logger.hpp"

namespace core {

using support::Logger;

std::string UnavailableEffectsText(std::uint32_t found) {
  const std::vector<effects::UnavailableEffect> out = effects::UnavailableEffects(found);
  if (out.empty()) return "every effect can work in this game build";
  std::string text = std::to_string(out.size()) + " effects unavailable in this game build:";
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A space follows the colon before the first item, a comma parts the later ones: "2 effects
    // unavailable in this game build: a (no X signature), b (no Y signature)".
    text += i == 0 ? " " : ", ";
    text += std::string(out[i].code) + " (no " + out[i].missing->name + " signature)";
  }
  return text;
}

void GameBuildReport::Update(const game::GameLink& link, overlay::OverlayModel& overlay) {
  if (!link.IsReady()) return;
  const game::GameBuildPicture picture = link.Picture();
  // reported_ starts empty, which equals no picture, so the first ready link is reported.
  if (reported_ == picture) return;
  reported_ = picture;
  std::string found;
  for (const game::GameSignature& s : game::kGameSignatures) {
    if ((picture.found & s.bit) == 0) continue;
    found += found.empty() ? "" : " ";
    found += s.name;
  }
  Logger::log(support::kInfo, "game build: image size %llX, time stamp %08X; signatures found: %s",
              static_cast<unsigned long long>(picture.imageSize), picture.timeStamp, found.c_str());
  Logger::log(support::kInfo, "game build: %s", UnavailableEffectsText(picture.found).c_str());
  const std::size_t out = effects::UnavailableEffects(picture.found).size();
  // With nothing unavailable, the empty note replaces a count set for an earlier picture.
  overlay.SetBuildNote(out == 0 ? std::string() : std::to_string(out) + " effects unavailable in this game build");
}

}  // namespace core
