#pragma once
// MD5 digests (the legacy save pack's fingerprint).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace platform {

using Md5Digest = std::array<std::uint8_t, 16>;

// Nothing when the platform's hashing is unavailable or fails.
[[nodiscard]] std::optional<Md5Digest> Md5(const void* data, std::size_t size);

}  // namespace platform
