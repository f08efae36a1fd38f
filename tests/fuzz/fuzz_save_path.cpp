// Arbitrary UTF-16 paths and buffer sizes through the save-path rewrite: no
// crash, no write past the buffer, and a result that is the input with exactly
// one "Morvane" component extended.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/save_redirect.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::size_t capacity = data[0] % 48 + (data[1] & 1 ? game::kSavePathCapacity : 0);
  data += 2;
  size -= 2;
  std::u16string path(size / 2, u'\0');
  std::memcpy(path.data(), data, path.size() * 2);
  path = path.c_str();  // up to the first terminator, as the game would pass it
  // A guard zone after the buffer shows any write past its end.
  constexpr char16_t kGuard = 0xBEEF;
  std::vector<char16_t> buffer(capacity + 16, kGuard);
  const char16_t* out = game::RewriteSavePath(path.c_str(), buffer.data(), capacity);
  for (std::size_t i = capacity; i < buffer.size(); ++i) {
    if (buffer[i] != kGuard) std::abort();
  }
  if (out == nullptr) return 0;
  if (out != buffer.data()) std::abort();
  std::u16string result(out);
  if (result.size() + 1 > capacity) std::abort();
  if (result.size() != path.size() + 9) std::abort();
  std::size_t at = result.find(u"MorvaneStormbell");
  if (at == std::u16string::npos) std::abort();
  if (result.substr(0, at + 7) + result.substr(at + 16) != path) std::abort();
  return 0;
}
