// Cost of the save hooks over the bare call: CreateFileW(OPEN_ALWAYS) on a real
// file, through the hook (the path rewritten, or left alone) and straight to
// the stand-in's function; and the path rule alone. The target: at most 1 µs
// over the bare call either way.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "game/save_hooks.hpp"
#include "game/save_path.hpp"
#include "game/save_redirect.hpp"
#include "platform/files.hpp"
#include "platform/standin.hpp"

namespace {

std::filesystem::path& Root() {
  static std::filesystem::path root = std::filesystem::temp_directory_path() / "morvane-bench-saves";
  return root;
}

// The stand-in's CreateFileW: "C:\G\..." is Root()/...
void* MORVANE_WINAPI StandinCreateFile(const char16_t* name, std::uint32_t, std::uint32_t, void*, std::uint32_t,
                                       std::uint32_t, void*) {
  std::string path = platform::Narrow(name);
  if (path.rfind("C:\\G", 0) != 0) return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
  path = Root().string() + path.substr(4);
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
  return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
}

void SetUp() {
  for (const char* folder : {"save/Morvane/1234", "save/MorvaneStormbell/1234", "save/other"}) {
    std::filesystem::create_directories(Root() / folder);
  }
  game::SaveRedirect().Reset();
  game::SaveRedirect().real[static_cast<std::size_t>(game::SaveFunction::CreateFile)].store(
      reinterpret_cast<void*>(&StandinCreateFile));
  game::SaveRedirect().folderBegun.store(2);  // the redirected folder exists: nothing to copy
  platform::standin::SetCurrentFolder(u"C:\\G\\save\\Morvane\\1234");
}

constexpr std::uint32_t kOpenAlways = 4;

void Call(benchmark::State& state, const char16_t* path, bool hooked) {
  SetUp();
  for (auto _ : state) {
    void* h = hooked ? game::CreateFileHook(path, 0x40000000u, 0, nullptr, kOpenAlways, 0, nullptr)
                     : StandinCreateFile(path, 0x40000000u, 0, nullptr, kOpenAlways, 0, nullptr);
    benchmark::DoNotOptimize(h);
  }
  game::SaveRedirect().Reset();
}

void BM_SaveCreateFile_BareRedirectedSlot(benchmark::State& s) {
  Call(s, u"C:\\G\\save\\MorvaneStormbell\\1234\\slot0.dat", false);
}
void BM_SaveCreateFile_HookedRewritten(benchmark::State& s) { Call(s, u"C:\\G\\save\\Morvane\\1234\\slot0.dat", true); }
void BM_SaveCreateFile_HookedRewrittenRelative(benchmark::State& s) { Call(s, u"slot0.dat", true); }
void BM_SaveCreateFile_BareElsewhere(benchmark::State& s) { Call(s, u"C:\\G\\save\\other\\x.dat", false); }
void BM_SaveCreateFile_HookedElsewhere(benchmark::State& s) { Call(s, u"C:\\G\\save\\other\\x.dat", true); }
BENCHMARK(BM_SaveCreateFile_BareRedirectedSlot);
BENCHMARK(BM_SaveCreateFile_HookedRewritten);
BENCHMARK(BM_SaveCreateFile_HookedRewrittenRelative);
BENCHMARK(BM_SaveCreateFile_BareElsewhere);
BENCHMARK(BM_SaveCreateFile_HookedElsewhere);

std::u16string Folder(char16_t) { return u"C:\\G\\save\\Morvane\\1234"; }

void BM_SavePathRule(benchmark::State& state, const char16_t* path) {
  for (auto _ : state) benchmark::DoNotOptimize(game::DecideSavePath(path, &Folder));
}
BENCHMARK_CAPTURE(BM_SavePathRule, full_ordinary, u"C:\\G\\save\\Morvane\\1234\\slot0.dat");
BENCHMARK_CAPTURE(BM_SavePathRule, relative_ordinary, u"slot0.dat");
BENCHMARK_CAPTURE(BM_SavePathRule, full_elsewhere, u"C:\\G\\save\\other\\x.dat");
BENCHMARK_CAPTURE(BM_SavePathRule, long_ordinary,
                  u"\\\\?\\C:\\G\\save\\Morvane\\1234\\"
                  u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                  u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
                  u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");

}  // namespace
