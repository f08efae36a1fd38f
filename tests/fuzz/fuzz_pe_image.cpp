// Any file through the game-build check's image reader and the check itself:
// the reader either refuses it with a reason or lays it out within the image
// size it allows, never reading outside the file's bytes; the check's
// matches and targets lie inside the image.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "game/image_check.hpp"
#include "game/pe_file_image.hpp"

namespace {

// Small enough that every input runs fast; the reader's own limit is larger.
constexpr std::uint64_t kMaxImage = 16u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  game::PeFileImage image;
  std::string reason;
  if (!game::MapPeFile(std::span<const std::uint8_t>(data, size), image, reason, game::PeFileLimits{kMaxImage})) {
    if (reason.empty() || !image.bytes.empty()) std::abort();
    return 0;
  }
  if (!reason.empty() || image.bytes.empty() || image.bytes.size() > kMaxImage) std::abort();
  for (const game::PeFileSection& s : image.sections) {
    if (std::uint64_t{s.rva} + s.size > image.bytes.size()) std::abort();
  }
  const game::ImageCheck check = game::CheckGameImage(image);
  for (const game::SignatureFinding& f : check.findings) {
    if (f.found() && f.rva + f.signature->signature.mask.size() > image.bytes.size()) std::abort();
    if (f.resolved && f.targetRva >= image.bytes.size()) std::abort();
  }
  return 0;
}
