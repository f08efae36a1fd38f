#pragma once
// The millisecond tick count the game link's rate limits and spacings read;
// tests hand in a clock of their own.
#include <cstdint>
#include <functional>

namespace game {

using TickSource = std::function<std::uint64_t()>;

// The platform's tick count.
[[nodiscard]] TickSource PlatformTicks();

}  // namespace game
