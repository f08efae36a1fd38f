#pragma once
// A PE image mapped into this process the way a loader would: headers read-only,
// code sections executable, data sections writable.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "testbed/game/game_world.hpp"
#include "testbed/game/pe_image.hpp"

namespace testbed {

class MappedImage {
 public:
  explicit MappedImage(const PeImage& image);
  ~MappedImage();
  MappedImage(const MappedImage&) = delete;
  MappedImage& operator=(const MappedImage&) = delete;

  [[nodiscard]] bool ok() const { return base_ != nullptr; }
  [[nodiscard]] std::uint8_t* base() const { return base_; }
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::uint8_t* At(const std::string& label) const { return base_ + image_.Rva(label); }
  // Runs patch while the code sections are writable.
  void PatchCode(const std::function<void()>& patch);

 private:
  void Protect(bool codeWritable);

  PeImage image_;
  std::uint8_t* base_ = nullptr;
  std::size_t size_ = 0;
};

// The game's static pointers in a mapped game image (see game_code.hpp).
[[nodiscard]] StaticPointers ImagePointers(const MappedImage& image);

}  // namespace testbed
