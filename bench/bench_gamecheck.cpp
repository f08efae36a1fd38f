// morvane-gamecheck's work on a 100 MB game executable: the file laid out as
// an image (MapPeFile) and every signature counted over its whole code
// (CheckGameImage), with the game's own functions at the end of 100 MB of
// real x86-64 machine code (this program's and its libraries', repeated).
// The target: under one second; an iteration over it fails the benchmark.
#include <link.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "game/image_check.hpp"
#include "game/pe_file_image.hpp"
#include "testbed/game/game_code.hpp"

namespace {

constexpr std::size_t kImageSize = 100'000'000;

int AppendCode(dl_phdr_info* info, std::size_t, void* out) {
  auto* code = static_cast<std::vector<std::uint8_t>*>(out);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD || (ph.p_flags & PF_X) == 0) continue;
    const auto* start = reinterpret_cast<const std::uint8_t*>(info->dlpi_addr + ph.p_vaddr);
    code->insert(code->end(), start, start + ph.p_memsz);
  }
  return 0;
}

// The game's executable as a file of about 100 MB, built once.
const std::vector<std::uint8_t>& GameFile() {
  static const std::vector<std::uint8_t> file = [] {
    std::vector<std::uint8_t> loaded;
    dl_iterate_phdr(AppendCode, &loaded);
    const std::size_t fillerSize = kImageSize - 4 * testbed::PeImageBuilder::kPageSize;
    std::vector<std::uint8_t> filler;
    filler.reserve(fillerSize);
    while (filler.size() < fillerSize) {
      filler.insert(filler.end(), loaded.begin(),
                    loaded.begin() + static_cast<std::ptrdiff_t>(std::min(loaded.size(), fillerSize - filler.size())));
    }
    testbed::PeImageBuilder builder;
    builder.Add(testbed::kCodeSection, testbed::SectionKind::Code, "filler", std::move(filler), {}, 1);
    testbed::AddGameCode(builder);
    return builder.Build().bytes;
  }();
  return file;
}

void BM_GameCheck100MB(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = GameFile();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    game::PeFileImage image;
    std::string reason;
    if (!game::MapPeFile(file, image, reason)) state.SkipWithError(reason.c_str());
    const game::ImageCheck check = game::CheckGameImage(image);
    if (!check.sound()) state.SkipWithError("the check did not find the game's signatures once each");
    if (std::chrono::steady_clock::now() - start >= std::chrono::seconds(1)) {
      state.SkipWithError("the check of a 100 MB image took a second or more");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.SetLabel(std::to_string(file.size()) + " bytes");
}
BENCHMARK(BM_GameCheck100MB)->Unit(benchmark::kMillisecond);

// Its two parts: the layout alone, and the signatures' count over an image laid out once.
void BM_MapPeFile100MB(benchmark::State& state) {
  const std::vector<std::uint8_t>& file = GameFile();
  for (auto _ : state) {
    game::PeFileImage image;
    std::string reason;
    if (!game::MapPeFile(file, image, reason)) state.SkipWithError(reason.c_str());
    benchmark::DoNotOptimize(image.bytes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_MapPeFile100MB)->Unit(benchmark::kMillisecond);

void BM_CheckGameImage100MB(benchmark::State& state) {
  game::PeFileImage image;
  std::string reason;
  if (!game::MapPeFile(GameFile(), image, reason)) state.SkipWithError(reason.c_str());
  for (auto _ : state) {
    const game::ImageCheck check = game::CheckGameImage(image);
    if (!check.sound()) state.SkipWithError("the check did not find the game's signatures once each");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.bytes.size()));
}
BENCHMARK(BM_CheckGameImage100MB)->Unit(benchmark::kMillisecond);

}  // namespace
