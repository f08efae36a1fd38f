#pragma once
// The game-build check of a game executable read from the disk: the bridge's
// signatures searched in the image's code sections by the bridge's own
// scanner, each one's matches counted, each anchor's displacement resolved and
// its target placed in a section. Nothing of the image is run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/pe_file_image.hpp"
#include "game/signatures.hpp"

namespace game {

struct SignatureFinding {
  const GameSignature* signature = nullptr;
  std::size_t matches = 0;   // up to kMaxCountedMatches
  std::uint64_t rva = 0;     // of the first match (the one the bridge takes)
  // Anchors only: where the first match's displacement leads.
  bool resolved = false;     // the target lies inside the image
  std::uint64_t targetRva = 0;
  const PeFileSection* targetSection = nullptr;  // null: the headers or a gap

  [[nodiscard]] bool found() const { return matches > 0; }
  // Found exactly once and, for an anchor, resolving into writable data, as a
  // static pointer must.
  [[nodiscard]] bool sound() const;
};

struct ImageCheck {
  std::vector<SignatureFinding> findings;  // in kGameSignatures order
  std::uint32_t found = 0;                 // bits of the signatures found at all
  // Every signature sound: every effect works in this build.
  [[nodiscard]] bool sound() const;
};

[[nodiscard]] ImageCheck CheckGameImage(const PeFileImage& image);

}  // namespace game
