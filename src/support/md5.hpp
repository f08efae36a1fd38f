#pragma once
// MD5 digests (the legacy save pack's fingerprint), computed here: no library
// to load, nothing to start, so it may run while the loader's lock is held.
#include <array>
#include <cstddef>
#include <cstdint>

namespace support {

using Md5Digest = std::array<std::uint8_t, 16>;

[[nodiscard]] Md5Digest Md5(const void* data, std::size_t size);

}  // namespace support
