#pragma once
// What morvane-gamecheck prints: the check of one game image as text for a
// player, or as one JSON object for tools, and its exit code.
#include <string>

#include "game/image_check.hpp"

namespace gamecheck {

// 0 every signature sound (every effect works), 1 anything else, 2 the file
// is not a 64-bit PE image.
inline constexpr int kExitSound = 0;
inline constexpr int kExitUnsound = 1;
inline constexpr int kExitNotAnImage = 2;

[[nodiscard]] std::string TextReport(const std::string& file, const game::PeFileImage& image,
                                     const game::ImageCheck& check);
[[nodiscard]] std::string JsonReport(const std::string& file, const game::PeFileImage& image,
                                     const game::ImageCheck& check);
[[nodiscard]] std::string TextFailure(const std::string& file, const std::string& reason);
[[nodiscard]] std::string JsonFailure(const std::string& file, const std::string& reason);

}  // namespace gamecheck
