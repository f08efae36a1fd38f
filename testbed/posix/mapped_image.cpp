#include "testbed/posix/mapped_image.hpp"

#include <sys/mman.h>

#include <cstring>

#include "testbed/game/game_code.hpp"

namespace testbed {
namespace {

constexpr std::size_t kImageBaseField = 0x80 + 24 + 24;  // optional header + 24

int ProtectionOf(SectionKind kind, bool codeWritable) {
  switch (kind) {
    case SectionKind::Code: return PROT_READ | (codeWritable ? PROT_WRITE : PROT_EXEC);
    case SectionKind::Data: return PROT_READ | PROT_WRITE;
    case SectionKind::ReadOnly: return PROT_READ;
  }
  return PROT_READ;
}

}  // namespace

MappedImage::MappedImage(const PeImage& image) : image_(image), size_(image.bytes.size()) {
  void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  base_ = static_cast<std::uint8_t*>(p);
  std::memcpy(base_, image.bytes.data(), size_);
  auto loadedAt = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(base_));
  std::memcpy(base_ + kImageBaseField, &loadedAt, sizeof loadedAt);
  Protect(false);
}

MappedImage::~MappedImage() {
  if (base_ != nullptr) munmap(base_, size_);
}

void MappedImage::Protect(bool codeWritable) {
  mprotect(base_, image_.headersSize, PROT_READ);
  for (const PeSection& s : image_.sections) mprotect(base_ + s.rva, s.virtualSize, ProtectionOf(s.kind, codeWritable));
}

StaticPointers ImagePointers(const MappedImage& image) {
  auto at = [&](const char* label) { return reinterpret_cast<void**>(image.At(label)); };
  return StaticPointers{at(kGameDataManagerPointer), at(kWorldChrManagerPointer), at(kGameStatePointer),
                        at(kNpcContextPointer),      at(kNpcHandlerPointer),      at(kNpcFaultPointer)};
}

void MappedImage::PatchCode(const std::function<void()>& patch) {
  Protect(true);
  patch();
  Protect(false);
}

}  // namespace testbed
