/*
 * Checks how paths under a Morvane folder are moved to MorvaneStormbell, from the bare path
 * decision up to hooks in a program's import table. The path tests call the rule with LookUp,
 * which reads the shared currentFolder, so that variable must be set first. The import tests build
 * small PE images in memory; the hook tests also make such an image the main module, patch it, and
 * follow a call through the hook to a fake that records its path. Further tests recognise a legacy
 * dinput8.dll by its digest, size and loaded state, and check the MD5 behind that.
 */
#include "game/save_redirect.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include <utility>

#include "game/pe_imports.hpp"
#include "platform/standin.hpp"
#include "support/pe_import_image.hpp"
#include "save_hooks_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"
#include "support/logger.hpp"
#include "support/save_path_shapes.hpp"
#include "platform/files.hpp"

namespace {

using testing_support::ImportedLibrary;
using testing_support::PeImportImage;

// The current folder the rule resolves relative paths from, per test case.
std::u16string currentFolder = u"C:\\Game";
// Drive 0 asks for the current folder itself. Setting bit 0x20 folds the case of ASCII letters, so
// 'c' matches a folder on "C:". Another drive gives its root: 'E' gives "E:\", which is how
// "E:x\y" becomes "E:\x\y" below.
std::u16string LookUp(char16_t drive) {
  if (drive == 0 || (drive | 0x20) == (currentFolder[0] | 0x20)) return currentFolder;
  return std::u16string{drive, u':', u'\\'};
}

std::string Utf8(const std::u16string& text) { return platform::Narrow(text); }

// The decision's path without the device prefix it may carry.
std::u16string WithoutDevicePrefix(const std::u16string& path) {
  // Both prefixes are four characters long, so one cut serves them: "\\?\C:\b" gives "C:\b". In
  // the "\\?\UNC\" form the "UNC\" part would remain.
  if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0) return path.substr(4);
  return path;
}

// Every shape a game or an engine hands the file functions, resolved from its
// current folder: those in the ordinary tree are redirected to the same place
// in the redirected one, the rest left as they are.
TEST(SavePathRule, EveryShapeLandsWhereTheSystemPutsIt) {
  using testing_support::ShapeLands;
  // The second root is on another drive and has spaces and a lone dot inside a name, so the root
  // itself passes through the handling of dots and spaces.
  for (const char16_t* root : {u"C:\\Game", u"D:\\Games\\Long Name . x\\Game"}) {
    for (const testing_support::SavePathShape& shape : testing_support::kSavePathShapes) {
      const testing_support::ExpandedShape e = testing_support::Expand(shape, root);
      SCOPED_TRACE(std::string(shape.what) + ": " + Utf8(e.path) + " from " + Utf8(e.currentFolder));
      // LookUp reads this variable during the call below, so it has to hold this shape's folder
      // before the decision is made.
      currentFolder = e.currentFolder;
      const game::SavePathDecision d = game::DecideSavePath(e.path, &LookUp);
      switch (shape.lands) {
        case ShapeLands::Ordinary:
          // An ASSERT, because the next checks cut text out of d.path at folderEnd, which only
          // means something once a path was rewritten.
          ASSERT_EQ(d.place, game::SavePlace::Ordinary);
          EXPECT_EQ(WithoutDevicePrefix(d.path), e.redirectedTo);
          // folderEnd is the offset just past the redirected folder's name, which has 16
          // characters. In "C:\Game\MorvaneStormbell\x" the name starts at 8 and folderEnd is 24,
          // so the cut takes characters 8 to 23.
          EXPECT_EQ(d.path.substr(d.folderEnd - 16, 16), u"MorvaneStormbell");
          // A long path keeps the form that takes it; so does a device path.
          EXPECT_EQ(d.path.rfind(u"\\\\", 0) == 0, e.path.rfind(u"\\\\", 0) == 0 || d.path.size() >= 248);
          // Rewriting twice is harmless: the result is in the redirected tree.
          EXPECT_EQ(game::DecideSavePath(d.path, &LookUp).place, game::SavePlace::Redirected);
          break;
        case ShapeLands::Redirected:
          EXPECT_EQ(d.place, game::SavePlace::Redirected);
          // A path already in the redirected tree needs no rewriting, so the decision carries no
          // text for it.
          EXPECT_TRUE(d.path.empty());
          break;
        case ShapeLands::Elsewhere:
          EXPECT_EQ(d.place, game::SavePlace::Elsewhere);
          break;
      }
    }
  }
}

// Pins the conversion to a full path apart from the save rule: relative parts are joined to the
// folder LookUp gives, slashes become backslashes, and dots are resolved as text.
TEST(SavePathRule, FullPathsAsTheSystemMakesThem) {
  currentFolder = u"C:\\Game\\bin";
  // Each pair is an input and its full path. Inside a path a name loses one trailing dot ("b.."
  // gives "b.") and keeps a trailing space, while the end of the path loses the whole run of dots
  // and spaces ("b. . " gives "b"). For a server path the share is the root, so ".." cannot climb
  // above it. Doubled separators shrink to one, but a closing separator stays.
  const std::pair<std::u16string, std::u16string> cases[] = {
      {u"x", u"C:\\Game\\bin\\x"},
      {u"c:x", u"C:\\Game\\bin\\x"},
      {u"E:x\\y", u"E:\\x\\y"},            // another drive: its own folder (here its root)
      {u"\\x", u"C:\\x"},
      {u"c:\\a\\..\\..\\..\\b", u"C:\\b"},  // never above the root
      {u"C:\\a\\b.\\c", u"C:\\a\\b\\c"},
      {u"C:\\a\\b..\\c", u"C:\\a\\b.\\c"},
      {u"C:\\a\\...\\c", u"C:\\a\\..\\c"},  // three dots are a name, less its last dot
      {u"C:\\a\\b \\c", u"C:\\a\\b \\c"},
      {u"C:\\a\\b. . ", u"C:\\a\\b"},
      {u"C:\\a\\.", u"C:\\a"},
      {u"C:\\a\\b\\..", u"C:\\a"},
      {u"\\\\server\\share\\..\\x", u"\\\\server\\share\\x"},
      {u"//server/share/x//y/", u"\\\\server\\share\\x\\y\\"},
      {u"\\\\?\\C:\\a\\..\\b", u"\\\\?\\C:\\b"},
      {u"\\\\.", u"\\\\.\\"},
  };
  for (const auto& [path, full] : cases) {
    SCOPED_TRACE(Utf8(path));
    // A missing result becomes "(none)", which equals no expected path, so it fails with readable
    // text instead of an access to an empty optional.
    EXPECT_EQ(game::FullSavePath(path, &LookUp).value_or(u"(none)"), full);
  }
  // Empty input has no full path at all; the next test shows that the decision then answers
  // Elsewhere.
  EXPECT_FALSE(game::FullSavePath(u"", &LookUp));
}

// Covers what the shape table's loop leaves open: which folder of several counts, server names,
// and results too long for the ordinary form.
TEST(SavePathRule, OtherFormsAndLimits) {
  currentFolder = u"C:\\Game";
  struct Case {
    std::u16string path;
    game::SavePlace place;
    // Empty where the path is not rewritten, that is for Redirected and Elsewhere alike.
    std::u16string rewritten;
  };
  // Long enough that the rewrite crosses the classic 260 character limit of Windows paths.
  // "C:\x\Morvane\" plus 240 makes 253 characters, while the longer folder name makes 262, so the
  // result must gain the "\\?\" prefix. A server path needs "\\?\UNC\" in place of its two leading
  // backslashes.
  const std::u16string longName(240, u'a');
  // The first matching folder decides, and only that one is renamed: "D:\Morvane\Morvane\y" keeps
  // its second Morvane. If MorvaneStormbell comes first, the path counts as redirected, whatever
  // follows. A name has to match whole, so XMorvane is left alone.
  const Case cases[] = {
      {u"D:\\Data\\Morvane\\1234\\slot0.dat", game::SavePlace::Ordinary, u"D:\\Data\\MorvaneStormbell\\1234\\slot0.dat"},
      {u"D:\\a\\Morvane/b", game::SavePlace::Ordinary, u"D:\\a\\MorvaneStormbell\\b"},
      {u"D:\\Morvane\\Morvane\\y", game::SavePlace::Ordinary, u"D:\\MorvaneStormbell\\Morvane\\y"},
      {u"D:\\MorvaneStormbell\\Morvane\\y", game::SavePlace::Redirected, u""},
      {u"D:\\Games\\XMorvane\\x", game::SavePlace::Elsewhere, u""},
      {u"\\\\??\\C:\\x\\Morvane\\s", game::SavePlace::Ordinary,
       u"\\\\??\\C:\\x\\MorvaneStormbell\\s"},  // a server named "??": a folder of its share
      {u"\\??\\C:\\x\\Morvane\\s", game::SavePlace::Ordinary, u"\\??\\C:\\x\\MorvaneStormbell\\s"},
      {u"\\\\srv\\share\\Morvane\\s", game::SavePlace::Ordinary, u"\\\\srv\\share\\MorvaneStormbell\\s"},
      {u"\\\\Morvane\\share\\s", game::SavePlace::Elsewhere, u""},  // a server's name, not a folder
      {u"C:\\x\\Morvane\\" + longName, game::SavePlace::Ordinary, u"\\\\?\\C:\\x\\MorvaneStormbell\\" + longName},
      {u"\\\\srv\\s\\Morvane\\" + longName, game::SavePlace::Ordinary,
       u"\\\\?\\UNC\\srv\\s\\MorvaneStormbell\\" + longName},
      {u"", game::SavePlace::Elsewhere, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    const game::SavePathDecision d = game::DecideSavePath(c.path, &LookUp);
    EXPECT_EQ(d.place, c.place);
    // Unlike the shape test, this also requires an empty path for Elsewhere.
    EXPECT_EQ(d.path, c.rewritten);
  }
}

// The walk has to find the address table's entry, not just the function's value, since patching
// writes to that entry.
TEST(ImportWalk, FindsTheAddressTableEntryByName) {
  // Each function is a name, an ordinal and the value in its entry; the nameless one is imported
  // by ordinal 7. USER32.dll offers the same function name first, so a walk that ignored the
  // library would return 0x1111. The trailing false on gdi32.dll leaves out the separate table of
  // names.
  PeImportImage image({
      {"USER32.dll", {{"CreateFileW", 0, 0x1111}}},
      {"KERNEL32.dll", {{"", 7, 0x2222}, {"GetTickCount", 0, 0x3333}, {"CreateFileW", 0, 0x4444}}},
      {"kernel32.dll", {{"CreateDirectoryW", 0, 0x5555}}},
      {"gdi32.dll", {{"createfilew", 0, 0x6666}}, false},
  });
  struct Case {
    const char* module;
    const char* function;
    bool found;
    std::uint64_t value;  // the entry's value when the loader bound it; 0: not checked
  };
  const Case cases[] = {
      {"kernel32.dll", "CreateFileW", true, 0x4444},  // library case-insensitive, ordinal entry skipped
      {"KERNEL32.DLL", "GetTickCount", true, 0x3333},
      {"kernel32.dll", "CreateDirectoryW", false, 0},  // only the first matching library is searched
      {"kernel32.dll", "createfilew", false, 0},       // function names are case-sensitive
      {"kernel32.dll", "CreateFile", false, 0},
      {"advapi32.dll", "CreateFileW", false, 0},
      {"kernel32", "CreateFileW", false, 0},
      {"gdi32.dll", "createfilew", true, 0},  // names from the address table alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " " + c.function);
    std::uint64_t* slot = game::FindImportSlot(image.base(), c.module, c.function);
    // Stops here on a mismatch, because the read below would go through a null slot. The cases
    // with a value to check all expect a slot.
    ASSERT_EQ(slot != nullptr, c.found);
    if (c.value != 0) {
      EXPECT_EQ(*slot, c.value);
    }
  }
}

// Spoils one signature at a time in an otherwise good image: the first byte of "MZ" at offset 0,
// then the first byte of "PE" at 0x80. An image without imports and a null base must give null as
// well.
TEST(ImportWalk, RejectsWhatIsNotAnImportingPeImage) {
  PeImportImage none({});
  EXPECT_EQ(game::FindImportSlot(none.base(), "kernel32.dll", "CreateFileW"), nullptr);
  PeImportImage image({{"kernel32.dll", {{"CreateFileW", 0, 1}}}});
  image.bytes()[0] = 'X';
  EXPECT_EQ(game::FindImportSlot(image.base(), "kernel32.dll", "CreateFileW"), nullptr);
  PeImportImage badPe({{"kernel32.dll", {{"CreateFileW", 0, 1}}}});
  badPe.bytes()[0x80] = 'X';
  EXPECT_EQ(game::FindImportSlot(badPe.base(), "kernel32.dll", "CreateFileW"), nullptr);
  EXPECT_EQ(game::FindImportSlot(nullptr, "kernel32.dll", "CreateFileW"), nullptr);
}

// Malformed tables give "not found" and are never read outside the image.
TEST(ImportWalk, MalformedTablesAreNotFound) {
  // The false leaves only the address table to read names from, so damage to that table cannot be
  // hidden by a second copy of the names. The function looked for comes second, so the walk has to
  // step past an entry.
  const std::vector<testing_support::ImportedLibrary> libraries = {
      {"kernel32.dll", {{"GetTickCount", 0, 0x3333}, {"CreateFileW", 0, 0x4444}}, false}};
  // Gives a writable view of a 32-bit header field at an offset from the image's start. It
  // captures nothing, so it can be passed on as a plain function pointer.
  auto u32 = [](PeImportImage& image, std::uint64_t offset) {
    return reinterpret_cast<std::uint32_t*>(image.bytes().data() + offset);
  };
  // Offset of the first import descriptor. In the PE format its field at +12 locates the library's
  // name and the one at +16 the address table.
  constexpr std::uint64_t kDescriptor = 0x200;
  struct Case {
    const char* what;
    // The damage is a plain function pointer, so its lambdas cannot capture the local u32 and get
    // it as an argument instead.
    void (*spoil)(PeImportImage& image, std::uint32_t* (*u32)(PeImportImage&, std::uint64_t));
  };
  using U32 = std::uint32_t* (*)(PeImportImage&, std::uint64_t);
  const Case cases[] = {
      {"the import directory outside the image", [](PeImportImage& i, U32 at) { *at(i, 0x80 + 0x90) = 0x7FFFFFF0; }},
      {"the library's name outside the image", [](PeImportImage& i, U32 at) { *at(i, kDescriptor + 12) = 0x10000; }},
      {"the address table outside the image", [](PeImportImage& i, U32 at) { *at(i, kDescriptor + 16) = 0xFFFFFFF8; }},
      {"the image's size smaller than its table",
       [](PeImportImage& i, U32 at) { *at(i, 0x80 + 0x50) = static_cast<std::uint32_t>(kDescriptor + 8); }},
      {"names the loader already bound (no lookup table)",
       [](PeImportImage& i, U32 at) {
         // Entries are 8 bytes wide, so the second lies at table + 8. Both now hold addresses far
         // beyond the image where offsets of names stood, so the names can no longer be read.
         const std::uint32_t table = *at(i, kDescriptor + 16);
         *i.At(table) = 0x7FF812345678ull;
         *i.At(table + 8) = 0x7FF812349ABCull;
       }},
      {"a names table without its terminator, up to the image's end",
       [](PeImportImage& i, U32 at) {
         const std::uint32_t table = *at(i, kDescriptor + 16);
         // The top bit marks a 64-bit entry as an import by ordinal, so none has a name to
         // compare, and none is the zero that ends a table. Only the image's size can end this
         // walk.
         for (std::uint64_t e = table; e + 8 <= i.bytes().size(); e += 8) *i.At(e) = 0x8000000000000001ull;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeImportImage image(libraries);
    // Shows that the undamaged image works, so the null after the damage comes from the damage.
    // Each case builds a new image for the same reason.
    ASSERT_NE(game::FindImportSlot(image.base(), "kernel32.dll", "CreateFileW"), nullptr);
    c.spoil(image, u32);
    EXPECT_EQ(game::FindImportSlot(image.base(), "kernel32.dll", "CreateFileW"), nullptr);
  }
}

// The game's real file functions, as the import table holds them.
std::u16string lastFilePath;
// Written by FakeCreateDirectory. A test that checks it after several calls clears it first, so an
// old path cannot pass for a new one.
std::u16string lastFolderPath;
// Returns the access argument as the handle, so a test can see that both an argument and the
// result pass through the hook unchanged.
void* MORVANE_WINAPI FakeCreateFile(const char16_t* name, std::uint32_t access, std::uint32_t, void*, std::uint32_t,
                                    std::uint32_t, void*) {
  lastFilePath = name;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(access));
}
// Nonzero means success for this function, and 1 differs from the -1 that ModCreateDirectory
// returns when it breaks a loop.
std::int32_t MORVANE_WINAPI FakeCreateDirectory(const char16_t* name, void*) {
  lastFolderPath = name;
  return 1;
}

// Patches by hand, without the installer, to check PatchImport alone: it replaces the entry and
// hands back what the entry held.
TEST(SaveRedirect, PatchedImportsRouteThroughTheHooks) {
  PeImportImage image({{"KERNEL32.dll",
                        {{"CreateDirectoryW", 0, reinterpret_cast<std::uint64_t>(&FakeCreateDirectory)},
                         {"CreateFileW", 0, reinterpret_cast<std::uint64_t>(&FakeCreateFile)}}}});
  // PatchImport takes no image and works on the main module, so this has to come first. Once the
  // module is null again, the same call fails.
  platform::standin::SetMainModule(image.base());
  void* realFile = nullptr;
  void* realFolder = nullptr;
  ASSERT_TRUE(game::PatchImport("kernel32.dll", "CreateFileW", reinterpret_cast<void*>(&game::CreateFileHook),
                                &realFile));
  ASSERT_TRUE(game::PatchImport("kernel32.dll", "CreateDirectoryW",
                                reinterpret_cast<void*>(&game::CreateDirectoryHook), &realFolder));
  EXPECT_EQ(realFile, reinterpret_cast<void*>(&FakeCreateFile));
  EXPECT_EQ(realFolder, reinterpret_cast<void*>(&FakeCreateDirectory));
  EXPECT_FALSE(game::PatchImport("kernel32.dll", "DeleteFileW", nullptr, &realFile));
  platform::standin::SetMainModule(nullptr);
  EXPECT_FALSE(game::PatchImport("kernel32.dll", "CreateFileW", nullptr, &realFile));

  // The search gets the image's base directly, so it works without a main module and shows that
  // the patch stays in the image.
  std::uint64_t* fileSlot = game::FindImportSlot(image.base(), "kernel32.dll", "CreateFileW");
  EXPECT_EQ(*fileSlot, reinterpret_cast<std::uint64_t>(&game::CreateFileHook));
}

// Installation against crafted main modules: exactly one "hooks: " line each time.
using InstallTest = testing_support::SaveHooksFixture;

// Another mod's hook on CreateDirectoryW, put on top of ours: it calls on to
// what the entry held when it patched it.
void* modNext = nullptr;
// Counts calls since the test last set it to 0. One pass through the mod's hook is right; more
// means the two hooks call each other.
int modCalls = 0;
std::int32_t MORVANE_WINAPI ModCreateDirectory(const char16_t* name, void* security) {
  // Calls 1 to 8 go on, and the ninth returns -1, so a loop fails the test instead of using up the
  // stack.
  if (++modCalls > 8) return -1;  // a loop between the two hooks
  return reinterpret_cast<platform::CreateDirectoryWFn>(modNext)(name, security);
}

// Calls through the table's entry as the game would, so whichever hook is on top runs first.
std::int32_t CallEntry(const std::uint64_t* entry, const char16_t* path) {
  return reinterpret_cast<platform::CreateDirectoryWFn>(*entry)(path, nullptr);
}

// The hooks stay for good once in place: a later start of the bridge (after
// an unload) finds them and patches nothing again, so a hook someone put on
// top of ours is never taken for the real function (the two would call each
// other until the stack runs out).
TEST_F(InstallTest, HooksInPlaceAreKeptAndNeverChainedOntoAgain) {
  PeImportImage image({{"kernel32.dll",
                        {{"CreateFileW", 0, reinterpret_cast<std::uint64_t>(&FakeCreateFile)},
                         {"CreateDirectoryW", 0, reinterpret_cast<std::uint64_t>(&FakeCreateDirectory)}}}});
  platform::standin::SetMainModule(image.base());
  std::uint64_t* file = game::FindImportSlot(image.base(), "kernel32.dll", "CreateFileW");
  std::uint64_t* folder = game::FindImportSlot(image.base(), "kernel32.dll", "CreateDirectoryW");
  // The digest is of a text that this test writes to no file, so there is no legacy pack to defer
  // to and the hooks go in.
  game::InstallSaveRedirect(support::Md5("no pack", 7));
  ASSERT_TRUE(game::SaveHooksInPlace());
  ASSERT_EQ(*folder, reinterpret_cast<std::uint64_t>(&game::CreateDirectoryHook));
  // The mod has to remember our hook before it overwrites the entry, as that is the function it
  // calls on to.
  modNext = reinterpret_cast<void*>(*folder);
  *folder = reinterpret_cast<std::uint64_t>(&ModCreateDirectory);

  struct Step {
    const char* what;
    void (*act)();
  };
  // The steps run on the same image and their effects add up: the second takes off hooks that the
  // first left in place.
  const Step steps[] = {
      {"a later start", [] { game::InstallSaveRedirect(support::Md5("no pack", 7)); }},
      {"an unload that had to take the hooks off, then a start",
       [] {
         // The folder entry now holds the mod's function, so it cannot be put back without cutting
         // the mod off. The removal reports false, although our own file entry is restored.
         EXPECT_FALSE(game::RemoveSaveRedirect(0)) << "the mod may still call on to our hook";
         game::InstallSaveRedirect(support::Md5("no pack", 7));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_EQ(*folder, reinterpret_cast<std::uint64_t>(&ModCreateDirectory));
    modCalls = 0;
    lastFolderPath.clear();
    // The call goes from the mod to our hook and on to the fake, so the path arrives rewritten
    // exactly once.
    EXPECT_EQ(CallEntry(folder, u"C:\\Game\\save\\Morvane"), 1);
    EXPECT_EQ(modCalls, 1);
    EXPECT_EQ(lastFolderPath, u"C:\\Game\\save\\MorvaneStormbell");
  }
  EXPECT_EQ(*file, reinterpret_cast<std::uint64_t>(&FakeCreateFile)) << "our own entry went back";
  EXPECT_NE(Log().find("hooks of an earlier start are still in place"), std::string::npos) << Log();

  // An entry that holds the hook already is never recorded as its own real function.
  void* previous = nullptr;
  // Patching in the function that the entry already holds succeeds but leaves previous null.
  // Storing it as the real function would make the hook call itself.
  EXPECT_TRUE(game::PatchImport("kernel32.dll", "CreateDirectoryW", reinterpret_cast<void*>(&ModCreateDirectory),
                                &previous));
  EXPECT_EQ(previous, nullptr);
}

// A game thread inside a hook, in the real function, when an unload that
// cannot keep the image takes the hooks off: the unload waits for it to leave.
std::atomic<bool> releaseBlockedCall{false};
// Tells the test that the call has reached the real function, so the removal is tried with a call
// truly in flight.
std::atomic<bool> blockedCallEntered{false};
void* MORVANE_WINAPI BlockingCreateFile(const char16_t*, std::uint32_t, std::uint32_t, void*, std::uint32_t,
                                        std::uint32_t, void*) {
  // Signals before it waits; the other way round, the test and this thread would wait for each
  // other for ever.
  blockedCallEntered.store(true);
  while (!releaseBlockedCall.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return nullptr;
}

TEST_F(InstallTest, TakingTheHooksOffWaitsForTheCallsInFlight) {
  PeImportImage image({{"kernel32.dll",
                        {{"CreateFileW", 0, reinterpret_cast<std::uint64_t>(&BlockingCreateFile)},
                         {"CreateDirectoryW", 0, reinterpret_cast<std::uint64_t>(&FakeCreateDirectory)}}}});
  platform::standin::SetMainModule(image.base());
  std::uint64_t* file = game::FindImportSlot(image.base(), "kernel32.dll", "CreateFileW");
  game::InstallSaveRedirect(support::Md5("no pack", 7));
  // Taken from the entry while it still holds the hook, so the thread goes through the hook and is
  // counted as inside it.
  auto hooked = reinterpret_cast<platform::CreateFileWFn>(*file);
  releaseBlockedCall.store(false);
  blockedCallEntered.store(false);
  std::thread game([hooked] { hooked(u"C:\\x\\Morvane\\s.dat", 0, 0, nullptr, 3, 0, nullptr); });
  while (!blockedCallEntered.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  // The argument limits the wait. With 20 the removal gives up while the call is still blocked,
  // yet the entry is already restored, so new calls no longer reach the hook.
  EXPECT_FALSE(game::RemoveSaveRedirect(20)) << "a call is still inside the hook";
  EXPECT_EQ(*file, reinterpret_cast<std::uint64_t>(&BlockingCreateFile)) << "the entry went back at once";
  EXPECT_FALSE(game::SaveHooksInPlace());
  // The call has to be let go before the second removal, which then has only the wait left to do,
  // and before the join, which would otherwise not return.
  releaseBlockedCall.store(true);
  EXPECT_TRUE(game::RemoveSaveRedirect(5000));
  game.join();
}

TEST_F(InstallTest, OutcomesAndTheirLines) {
  const std::string pack = "pack";
  const support::Md5Digest packPrint = support::Md5(pack.data(), pack.size());
  auto both = [] {
    return PeImportImage({{"kernel32.dll",
                           {{"CreateFileW", 0, reinterpret_cast<std::uint64_t>(&FakeCreateFile)},
                            {"CreateDirectoryW", 0, reinterpret_cast<std::uint64_t>(&FakeCreateDirectory)}}}});
  };
  // None has no file, NotLoaded has the file in the game folder only, and Loaded has it in the
  // list of loaded modules too. Only Loaded makes the installer leave the saves to the pack.
  enum class Pack { None, NotLoaded, Loaded };
  struct Case {
    const char* name;
    PeImportImage image;
    Pack legacyPack;
    const char* line;
    // Also true where CreateDirectoryW is absent: a half failed installation keeps the one hook it
    // got. With no imports there is no entry, so the value is not checked.
    bool fileHooked;
  };
  Case cases[] = {
      {"both imports", both(), Pack::None, "[INFO] hooks: save folder redirected to 'MorvaneStormbell' (2 file functions)",
       true},
      {"legacy pack, loaded by the game", both(), Pack::Loaded,
       "[WARN] hooks: legacy SB dinput8.dll detected in game folder; deferring save redirect to it (uninstall the "
       "legacy pack to migrate)",
       false},
      {"legacy pack the game does not load", both(), Pack::NotLoaded,
       "[WARN] hooks: legacy SB dinput8.dll found in game folder, but the game has not loaded it; redirecting the "
       "saves here instead",
       true},
      {"no CreateDirectoryW",
       PeImportImage({{"kernel32.dll", {{"CreateFileW", 0, reinterpret_cast<std::uint64_t>(&FakeCreateFile)}}}}),
       Pack::None, "[ERROR] hooks: FAILED to hook save file IO (cf=1 cd=0)", true},
      {"no imports", PeImportImage({}), Pack::None, "[ERROR] hooks: FAILED to hook save file IO (cf=0 cd=0)", false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file, so that each case starts without a pack.
    std::filesystem::remove(dir.path() / "dinput8.dll");
    if (c.legacyPack != Pack::None) testing_support::WriteFile(dir.path() / "dinput8.dll", pack);
    platform::standin::SetLoadedModules(c.legacyPack == Pack::Loaded
                                            ? std::vector<std::string>{(dir.path() / "dinput8.dll").string()}
                                            : std::vector<std::string>{});
    platform::standin::SetMainModule(c.image.base());
    // The log grows across the cases, so the check below compares the increase and not the total.
    std::size_t before = testing_support::CountOf(Log(), "hooks: ");
    // Forgets the hooks of the previous case. Otherwise the installer would find them in place and
    // patch nothing in the new image.
    game::SaveRedirect().Reset();
    game::InstallSaveRedirect(packPrint);
    std::string log = Log();
    // The case of a pack the game does not load says why, then installs.
    EXPECT_EQ(testing_support::CountOf(log, "hooks: "), before + (c.legacyPack == Pack::NotLoaded ? 2 : 1));
    EXPECT_NE(log.find(std::string(c.line) + "\n"), std::string::npos) << log;
    std::uint64_t* slot = game::FindImportSlot(c.image.base(), "kernel32.dll", "CreateFileW");
    if (slot != nullptr) {
      EXPECT_EQ(*slot == reinterpret_cast<std::uint64_t>(&game::CreateFileHook), c.fileHooked);
    }
  }

  // The hooks hand rewritten paths to the real functions, the rest unchanged.
  PeImportImage image = both();
  platform::standin::SetMainModule(image.base());
  game::SaveRedirect().Reset();
  game::InstallSaveRedirect(packPrint);
  game::CreateDirectoryHook(u"C:\\Game\\save\\Morvane", nullptr);
  EXPECT_EQ(lastFolderPath, u"C:\\Game\\save\\MorvaneStormbell");
  // The path has no Morvane folder, so it goes on unchanged, and the fake returns the access value
  // 42 as the handle.
  EXPECT_EQ(game::CreateFileHook(u"C:\\Other\\x.dat", 42, 0, nullptr, 2, 0, nullptr), reinterpret_cast<void*>(42));
  EXPECT_EQ(lastFilePath, u"C:\\Other\\x.dat");
}

// Sets the executable's path inside a temporary folder, which makes that folder the game's. The
// reset afterwards keeps the path and the loaded modules from reaching later tests.
class LegacyPackTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::standin::SetExecutablePath(dir.str() + "/morvane-testbed"); }
  void TearDown() override { platform::standin::Reset(); }
  testing_support::TempDir dir;
};

TEST_F(LegacyPackTest, OnlyTheFingerprintedFileBelow4MiBCounts) {
  // MD5("legacy pack") — the real pack cannot be made here, so the test hands its own fingerprint.
  const std::string content = "legacy pack";
  const support::Md5Digest digest = support::Md5(content.data(), content.size());
  using game::LegacyPack;
  EXPECT_EQ(game::DetectLegacyPack(digest), LegacyPack::Absent) << "no dinput8.dll";

  testing_support::WriteFile(dir.path() / "dinput8.dll", content);
  EXPECT_EQ(game::DetectLegacyPack(digest), LegacyPack::NotLoaded);
  platform::standin::SetLoadedModules({(dir.path() / "dinput8.dll").string()});
  EXPECT_EQ(game::DetectLegacyPack(digest), LegacyPack::Running);
  // Without an argument the built-in fingerprint is used, and this content does not match it.
  EXPECT_EQ(game::DetectLegacyPack(), LegacyPack::Absent) << "other content than the real pack";

  testing_support::WriteFile(dir.path() / "dinput8.dll", "");
  // An empty file does not count even when its digest is exactly the one asked for.
  EXPECT_EQ(game::DetectLegacyPack(support::Md5("", 0)), LegacyPack::Absent);

  // 0x400000 is 4 MiB, or 4,194,304 bytes. At that size the file is refused despite a matching
  // digest; with one byte less it is accepted, and it counts as running because the module list
  // set above still names it.
  std::string big(0x400000, 'x');
  testing_support::WriteFile(dir.path() / "dinput8.dll", big);
  EXPECT_EQ(game::DetectLegacyPack(support::Md5(big.data(), big.size())), LegacyPack::Absent);
  big.pop_back();
  testing_support::WriteFile(dir.path() / "dinput8.dll", big);
  EXPECT_EQ(game::DetectLegacyPack(support::Md5(big.data(), big.size())), LegacyPack::Running);
}

std::string Hex(const support::Md5Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  // High half first, so the byte 0xd4 becomes "d4", the order in which digests are usually
  // written.
  for (std::uint8_t b : digest) text += {kDigits[b >> 4], kDigits[b & 15]};
  return text;
}

// The test suite of RFC 1321, and lengths around the padding's block edges.
TEST(Md5, TheReferenceTestSuite) {
  // Padding adds at least one byte and an 8-byte length to fill 64-byte blocks. 55 bytes make
  // exactly one block (55 + 1 + 8 = 64), 56 need a second one, and 64 fill a block and leave the
  // padding a block of its own.
  const std::pair<std::string, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
      {std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
      {std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
  };
  for (const auto& [message, digest] : cases) {
    EXPECT_EQ(Hex(support::Md5(message.data(), message.size())), digest) << message.size() << " bytes";
  }
}

}  // namespace
