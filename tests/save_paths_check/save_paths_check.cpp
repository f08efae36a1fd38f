// morvane-save-paths-check: the save-path rule with the system as its judge.
// In a fresh folder T with the player's ordinary saves in T\save\Morvane, it
// takes every shape of the fixture and thousands of paths generated from the
// same pieces (from current folders inside and outside the save folder), and
// for each one checks that the rule's decision agrees with what
// GetFullPathNameW makes of the path (in the ordinary tree or not, and where
// the rewritten path lands), then makes a call through the save hooks with it
// (write, folder, move, copy, delete). At the end the ordinary folder must be
// byte for byte what it was. Windows build only; the end-to-end tests run it
// under Wine. Prints one line per check ("ok NAME" / "FAIL NAME ...") and
// "all checks passed" or "some checks failed"; --paths N generates N paths
// (10000 by default), --seed S, --bench also times hooked against bare calls,
// --trace stops at the first call after which the ordinary folder changed.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "game/save_hooks.hpp"
#include "game/save_path.hpp"
#include "game/save_redirect.hpp"
#include "game/save_start.hpp"
#include "platform/file_api.hpp"
#include "platform/files.hpp"
#include "support/save_path_shapes.hpp"

namespace {

using testing_support::ShapeLands;

int failures = 0;

void Check(bool ok, const std::string& name) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", name.c_str());
  if (!ok) ++failures;
}

std::string Utf8(std::u16string_view text) { return platform::Narrow(std::u16string(text)); }
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

std::u16string LookUp(char16_t drive) { return platform::CurrentFolder(drive); }

// The system's full path of path; empty when it has none.
std::u16string SystemFullPath(const std::u16string& path) {
  std::vector<wchar_t> buffer(64);
  for (;;) {
    DWORD n = GetFullPathNameW(W(path), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return {};
    if (n < buffer.size()) return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), n);
    buffer.resize(n + 1);
  }
}

bool SameName(std::u16string_view a, std::u16string_view b) {
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(a.data()), static_cast<int>(a.size()),
                              reinterpret_cast<const wchar_t*>(b.data()), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

std::u16string WithoutDevicePrefix(const std::u16string& path) {
  if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0) return path.substr(4);
  return path;
}

// The judge: where the system's full path of a path lies, and (in the
// ordinary tree) the full path it must reach instead.
struct Verdict {
  ShapeLands lands = ShapeLands::Elsewhere;
  std::u16string redirectedTo;
};

Verdict Judge(const std::u16string& path) {
  Verdict verdict;
  const std::u16string full = WithoutDevicePrefix(SystemFullPath(path));
  if (full.size() < 3 || full[1] != u':') return verdict;
  for (std::size_t start = 3; start < full.size();) {
    std::size_t end = full.find(u'\\', start);
    if (end == std::u16string::npos) end = full.size();
    const std::u16string_view name(full.data() + start, end - start);
    if (SameName(name, u"MorvaneStormbell")) {
      verdict.lands = ShapeLands::Redirected;
      return verdict;
    }
    if (SameName(name, u"Morvane")) {
      verdict.lands = ShapeLands::Ordinary;
      verdict.redirectedTo = full.substr(0, start) + u"MorvaneStormbell" + full.substr(end);
      return verdict;
    }
    start = end + 1;
  }
  return verdict;
}

const char* Name(ShapeLands lands) {
  switch (lands) {
    case ShapeLands::Ordinary: return "ordinary";
    case ShapeLands::Redirected: return "redirected";
    case ShapeLands::Elsewhere: return "elsewhere";
  }
  return "?";
}

ShapeLands Lands(game::SavePlace place) {
  switch (place) {
    case game::SavePlace::Ordinary: return ShapeLands::Ordinary;
    case game::SavePlace::Redirected: return ShapeLands::Redirected;
    case game::SavePlace::Elsewhere: return ShapeLands::Elsewhere;
  }
  return ShapeLands::Elsewhere;
}

// Whether the rule's decision on path agrees with the judge; why not, if not.
std::string Disagreement(const std::u16string& path) {
  const Verdict verdict = Judge(path);
  const game::SavePathDecision decision = game::DecideSavePath(path, &LookUp);
  if (Lands(decision.place) != verdict.lands) {
    return std::string("the rule says ") + Name(Lands(decision.place)) + ", the system " + Name(verdict.lands);
  }
  if (verdict.lands != ShapeLands::Ordinary) return {};
  // The system takes a "\\?\" path as it stands; any other it resolves.
  const std::u16string reached = decision.path.rfind(u"\\\\?\\", 0) == 0
                                     ? decision.path.substr(4)
                                     : WithoutDevicePrefix(SystemFullPath(decision.path));
  if (!SameName(reached, verdict.redirectedTo)) {
    return "rewritten to " + Utf8(decision.path) + ", which the system takes for " + Utf8(reached) + ", not " +
           Utf8(verdict.redirectedTo);
  }
  return {};
}

// Everything under a folder: names, and each file's bytes.
void Snapshot(const std::u16string& folder, const std::u16string& prefix, std::map<std::u16string, std::string>& out) {
  auto entries = platform::ListFolder(folder);
  if (!entries) return;
  for (const platform::FolderEntry& e : *entries) {
    const std::u16string path = folder + u"\\" + e.name;
    if (e.folder) {
      out[prefix + e.name + u"\\"] = "(folder)";
      Snapshot(path, prefix + e.name + u"\\", out);
    } else {
      out[prefix + e.name] = platform::ReadWholeFile(path).value_or("(unreadable)");
    }
  }
}

std::map<std::u16string, std::string> SnapshotOf(const std::u16string& folder) {
  std::map<std::u16string, std::string> out;
  Snapshot(folder, u"", out);
  return out;
}

// Names with trailing dots or blanks need the "\\?\" form to be removed.
void RemoveTree(const std::u16string& folder) {
  if (auto entries = platform::ListFolder(folder)) {
    for (const platform::FolderEntry& e : *entries) {
      const std::u16string path = folder + u"\\" + e.name;
      if (e.folder) {
        RemoveTree(path);
      } else {
        SetFileAttributesW(W(path), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(W(path));
      }
    }
  }
  RemoveDirectoryW(W(folder));
}

void WriteWhole(const std::u16string& path, const std::string& content) {
  platform::File f = platform::CreateFileReplacing(path);
  f.Write(content.data(), content.size());
}

// The calls a game makes, each through the save hooks.
struct Hooks {
  template <typename Fn>
  static Fn Of(game::SaveFunction f) {
    return reinterpret_cast<Fn>(game::SaveHooks()[static_cast<std::size_t>(f)].hook);
  }
};

void HookedWrite(const std::u16string& path) {
  HANDLE h = game::CreateFileHook(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, "HOOKED WRITE\n", 13, &written, nullptr);
  CloseHandle(h);
}

// One of the calls, chosen by n, with path.
void HookedCall(unsigned n, const std::u16string& path, const std::u16string& scratch,
                const std::u16string& ordinarySlot) {
  switch (n % 7) {
    case 0: HookedWrite(path); break;
    case 1: game::CreateDirectoryHook(path.c_str(), nullptr); break;
    case 2:
      WriteWhole(scratch, "MOVED IN\n");
      Hooks::Of<platform::MoveFileExWFn>(game::SaveFunction::MoveFileEx)(scratch.c_str(), path.c_str(),
                                                                         MOVEFILE_REPLACE_EXISTING);
      break;
    case 3:
      Hooks::Of<platform::MoveFileExWFn>(game::SaveFunction::MoveFileEx)(path.c_str(), scratch.c_str(),
                                                                         MOVEFILE_REPLACE_EXISTING);
      break;
    case 4: Hooks::Of<platform::CopyFileWFn>(game::SaveFunction::CopyFile)(ordinarySlot.c_str(), path.c_str(), FALSE); break;
    case 5: Hooks::Of<platform::PathOnlyFn>(game::SaveFunction::DeleteFile)(path.c_str()); break;
    case 6: Hooks::Of<platform::PathOnlyFn>(game::SaveFunction::RemoveDirectory)(path.c_str()); break;
  }
}

// A path from the pieces: a start (full, with slashes, drive-relative, from
// the root, relative, "\\?\", "\\.\"), folders and names in any case with
// dots and blanks, "." and "..", and separators of every kind.
std::u16string Generate(std::mt19937& random, const std::u16string& root) {
  static const char16_t* const kStarts[] = {u"{T}\\", u"{T/}/", u"{D}:", u"{R}\\", u"", u"\\\\?\\{T}\\",
                                            u"\\\\.\\{T}\\", u"{T}\\save\\", u"save/"};
  static const char16_t* const kPieces[] = {
      u"save",  u"Morvane",  u"MORVANE",          u"morvane",  u"Morvane.",  u"Morvane..", u"Morvane ",
      u"MorvaneStormbell", u"morvanestormbell", u"MorvaneX", u"1234",      u"other",     u".",
      u"..",    u"slot0.dat", u"MorvaneStormbell.bak", u"Morvane . .", u"new"};
  static const char16_t* const kSeparators[] = {u"\\", u"/", u"\\\\", u"\\/", u"\\"};
  auto pick = [&random](auto& list) { return list[random() % std::size(list)]; };
  std::u16string path = testing_support::ExpandShape(pick(kStarts), root);
  const int count = 1 + static_cast<int>(random() % 5);
  for (int i = 0; i < count; ++i) {
    if (i > 0) path += pick(kSeparators);
    path += pick(kPieces);
  }
  if (random() % 8 == 0) path += pick(kSeparators);
  return path;
}

void RunBench(const std::u16string& root) {
  const std::u16string ordinary = root + u"\\save\\Morvane\\1234\\bench.dat";
  const std::u16string elsewhere = root + u"\\save\\other\\bench.dat";
  const std::u16string redirectedForm = root + u"\\save\\MorvaneStormbell\\1234\\bench.dat";
  constexpr int kCalls = 4000;
  auto time = [&](const char* what, auto call) {
    for (int i = 0; i < 200; ++i) call();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) call();
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kCalls;
    std::printf("bench %s: %.0f ns per call\n", what, ns);
    return ns;
  };
  auto openAlways = [](const std::u16string& path, bool hooked) {
    HANDLE h = hooked ? game::CreateFileHook(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr)
                      : CreateFileW(W(path), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  };
  HookedWrite(ordinary);
  for (int round = 0; round < 2; ++round) {
    const double bareRedirected = time("bare CreateFileW(OPEN_ALWAYS) on the redirected slot",
                                       [&] { openAlways(redirectedForm, false); });
    const double hookedRewritten =
        time("hooked CreateFileW(OPEN_ALWAYS), path rewritten", [&] { openAlways(ordinary, true); });
    const double bareElsewhere =
        time("bare CreateFileW(OPEN_ALWAYS) elsewhere", [&] { openAlways(elsewhere, false); });
    const double hookedElsewhere =
        time("hooked CreateFileW(OPEN_ALWAYS) elsewhere", [&] { openAlways(elsewhere, true); });
    std::printf("bench overhead: rewritten %+.0f ns, untouched %+.0f ns\n", hookedRewritten - bareRedirected,
                hookedElsewhere - bareElsewhere);
  }
  const std::u16string relative = u"slot0.dat";
  SetCurrentDirectoryW(W(root + u"\\save\\Morvane\\1234"));
  time("the rule alone, relative path in the ordinary folder",
       [&] { (void)game::DecideSavePath(relative, &LookUp); });
  time("the rule alone, full path in the ordinary folder", [&] { (void)game::DecideSavePath(ordinary, &LookUp); });
  time("the rule alone, full path elsewhere", [&] { (void)game::DecideSavePath(elsewhere, &LookUp); });
  SetCurrentDirectoryW(W(root));
}

}  // namespace

int main(int argc, char** argv) {
  unsigned paths = 10000;
  unsigned seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
  bool bench = false;
  bool trace = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--paths") == 0 && i + 1 < argc) paths = static_cast<unsigned>(std::atoi(argv[++i]));
    if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) seed = static_cast<unsigned>(std::atoll(argv[++i]));
    if (std::strcmp(argv[i], "--bench") == 0) bench = true;
    if (std::strcmp(argv[i], "--trace") == 0) trace = true;
  }
  // The game's folder T, fresh, with the player's ordinary saves in it.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::u16string root = SystemFullPath(reinterpret_cast<const char16_t*>(temp)) + u"morvane-save-paths-" +
                        platform::Widen(std::to_string(GetCurrentProcessId()));
  while (!root.empty() && root.back() == u'\\') root.pop_back();
  for (const char16_t* folder : {u"", u"\\save", u"\\save\\Morvane", u"\\save\\Morvane\\1234", u"\\save\\other"}) {
    platform::CreateFolder(root + folder);
  }
  WriteWhole(root + u"\\save\\Morvane\\1234\\slot0.dat", "PLAYER CHARACTER slot0\n");
  WriteWhole(root + u"\\save\\Morvane\\1234\\slot1.dat", "PLAYER CHARACTER slot1\n");
  WriteWhole(root + u"\\save\\Morvane\\settings.ini", "brightness=5\n");
  const auto before = SnapshotOf(root + u"\\save\\Morvane");
  const std::u16string ordinarySlot = root + u"\\save\\Morvane\\1234\\slot0.dat";
  const std::u16string scratch = root + u"\\save\\other\\scratch.tmp";

  // The hooks, with the system's functions as the real ones; the redirected
  // folder begins empty here (its copy is the testbed's to show).
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  for (const game::SaveHook& hook : game::SaveHooks()) {
    game::SaveRedirect().real[static_cast<std::size_t>(hook.function)].store(
        reinterpret_cast<void*>(GetProcAddress(kernel32, hook.name)));
  }
  game::SetSaveStart(game::SaveStart::Fresh);

  // The first save: the redirected folders do not exist yet, and are made
  // once the real call has found no path.
  HookedWrite(root + u"\\save\\Morvane\\1234\\first.dat");
  Check(platform::ReadWholeFile(root + u"\\save\\MorvaneStormbell\\1234\\first.dat") == "HOOKED WRITE\n",
        "the first save made the redirected folders it needed");

  int shapesWrong = 0;
  for (const testing_support::SavePathShape& shape : testing_support::kSavePathShapes) {
    const testing_support::ExpandedShape e = testing_support::Expand(shape, root);
    platform::CreateFolder(e.currentFolder);
    SetCurrentDirectoryW(W(e.currentFolder));
    std::string why = Disagreement(e.path);
    const Verdict verdict = Judge(e.path);
    if (why.empty() && verdict.lands != shape.lands) why = std::string("the fixture says ") + Name(shape.lands);
    if (why.empty() && shape.lands == ShapeLands::Ordinary && !SameName(verdict.redirectedTo, e.redirectedTo)) {
      why = "the fixture's target " + Utf8(e.redirectedTo) + " is not " + Utf8(verdict.redirectedTo);
    }
    if (!why.empty()) ++shapesWrong;
    Check(why.empty(), std::string("shape: ") + shape.what + (why.empty() ? "" : " (" + Utf8(e.path) + ": " + why + ")"));
    for (unsigned call = 0; call < 7; ++call) HookedCall(call, e.path, scratch, ordinarySlot);
  }

  std::mt19937 random(seed);
  static const char16_t* const kFolders[] = {u"", u"\\save", u"\\save\\Morvane", u"\\save\\Morvane\\1234",
                                             u"\\save\\other"};
  unsigned disagreements = 0;
  unsigned ordinaryPaths = 0;
  std::string firstDisagreement;
  const auto start = std::chrono::steady_clock::now();
  for (unsigned i = 0; i < paths; ++i) {
    if (i % 64 == 0) SetCurrentDirectoryW(W(root + kFolders[random() % std::size(kFolders)]));
    const std::u16string path = Generate(random, root);
    const std::string why = Disagreement(path);
    if (Judge(path).lands == ShapeLands::Ordinary) ++ordinaryPaths;
    if (!why.empty() && disagreements++ == 0) firstDisagreement = Utf8(path) + ": " + why;
    const unsigned call = random();
    HookedCall(call, path, scratch, ordinarySlot);
    if (trace && SnapshotOf(root + u"\\save\\Morvane") != before) {
      std::printf("the ordinary folder changed after call %u with %s from %s\n", call % 7, Utf8(path).c_str(),
                  Utf8(platform::CurrentFolder(0)).c_str());
      break;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  SetCurrentDirectoryW(W(root));
  std::printf("generated %u paths (seed %u, %u in the ordinary tree) in %.2f s: %u disagreements with the system\n",
              paths, seed, ordinaryPaths, seconds, disagreements);
  Check(disagreements == 0, "every generated path: the rule agrees with GetFullPathNameW" +
                                (firstDisagreement.empty() ? "" : " (first: " + firstDisagreement + ")"));
  const auto after = SnapshotOf(root + u"\\save\\Morvane");
  std::u16string changed;
  for (const auto& [name, content] : after) {
    auto it = before.find(name);
    if (it == before.end() || it->second != content) changed += u" " + name;
  }
  for (const auto& [name, content] : before) {
    if (after.find(name) == after.end()) changed += u" " + name + u"(gone)";
  }
  Check(changed.empty() && after.size() == before.size(),
        "the ordinary save folder is byte for byte as it was" + (changed.empty() ? "" : ":" + Utf8(changed)));
  std::printf("shapes: %zu, %d wrong\n", std::size(testing_support::kSavePathShapes), shapesWrong);
  if (bench) RunBench(root);

  // Leave nothing behind.
  SetCurrentDirectoryW(temp);
  RemoveTree(u"\\\\?\\" + root);
  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
