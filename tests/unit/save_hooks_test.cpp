// The hooks of every save function: both paths of a move, copy or replace
// follow the rule, a write gets its redirected folders, and the first path
// rewritten in each start goes to the log once.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/pe_imports.hpp"
#include "game/save_redirect.hpp"
#include "game/save_start.hpp"
#include "platform/standin.hpp"
#include "support/logger.hpp"
#include "support/pe_import_image.hpp"
#include "save_hooks_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/testbed_run.hpp"

namespace {

using testing_support::PeImportImage;

// What the game's real functions were called with, in order.
std::vector<std::u16string> calls;

// Joins the function's name and its paths into one string, with a null path as "(null)", so a case
// compares arguments, number of calls and their order in a single vector comparison.
void Record(const char* function, std::initializer_list<const char16_t*> paths) {
  std::u16string call(function, function + std::char_traits<char>::length(function));
  for (const char16_t* p : paths) call += u" " + std::u16string(p == nullptr ? u"(null)" : p);
  calls.push_back(call);
}

// While set, a file or folder made below a missing folder fails as the
// system's does ("path not found"); a folder made clears it.
bool foldersMissing = false;

// The first folder made clears the flag, even when the hook has a deeper one still to make. The
// retried call then succeeds, and the recorded order shows whether the whole chain was made before
// it.
std::int32_t MORVANE_WINAPI RealCreateDirectory(const char16_t* p, void*) {
  Record("CreateDirectoryW", {p});
  foldersMissing = false;
  return 1;
}
// Failure is the handle value -1 with errno set, as the hook sees a missing folder here. The null
// returned otherwise counts as success, since it isn't -1.
void* MORVANE_WINAPI RealCreateFile(const char16_t* p, std::uint32_t, std::uint32_t, void*, std::uint32_t,
                                    std::uint32_t, void*) {
  Record("CreateFileW", {p});
  if (foldersMissing) {
    errno = ENOENT;
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(-1));
  }
  return nullptr;
}
// A move reports failure by 0, not by -1 as CreateFileW does, so the retry has to be tested for
// both kinds of result.
std::int32_t MORVANE_WINAPI RealMoveFileEx(const char16_t* a, const char16_t* b, std::uint32_t) {
  Record("MoveFileExW", {a, b});
  if (foldersMissing) {
    errno = ENOENT;
    return 0;
  }
  return 1;
}
std::int32_t MORVANE_WINAPI RealReplaceFile(const char16_t* a, const char16_t* b, const char16_t* c, std::uint32_t,
                                            void*, void*) {
  Record("ReplaceFileW", {a, b, c});
  return 1;
}
std::int32_t MORVANE_WINAPI RealCopyFile(const char16_t* a, const char16_t* b, std::int32_t) {
  Record("CopyFileW", {a, b});
  return 1;
}
std::int32_t MORVANE_WINAPI RealDeleteFile(const char16_t* p) {
  Record("DeleteFileW", {p});
  return 1;
}
std::int32_t MORVANE_WINAPI RealRemoveDirectory(const char16_t* p) {
  Record("RemoveDirectoryW", {p});
  return 1;
}
void* MORVANE_WINAPI RealFindFirstFile(const char16_t* p, void*) {
  Record("FindFirstFileW", {p});
  return nullptr;
}
std::uint32_t MORVANE_WINAPI RealGetFileAttributes(const char16_t* p) {
  Record("GetFileAttributesW", {p});
  return 0x10;
}

// The function the game calls through its import entry for name.
template <typename Fn>
Fn Entry(const PeImportImage& image, const char* name) {
  // Reads the slot at the moment of the call: the Real function before InstallSaveRedirect, the
  // hook after it. The slot is dereferenced unchecked, so the image must import the name.
  return reinterpret_cast<Fn>(*game::FindImportSlot(image.base(), "kernel32.dll", name));
}

template <typename Fn>
std::uint64_t At(Fn f) {
  return reinterpret_cast<std::uint64_t>(f);
}

class SaveHooksTest : public testing_support::SaveHooksFixture {
 protected:
  // The record is global and outlives a test, so it is emptied here; foldersMissing is reset by
  // the table test that uses it, before each case.
  void SetUp() override {
    SaveHooksFixture::SetUp();
    calls.clear();
  }
};

TEST_F(SaveHooksTest, EveryImportedSaveFunctionIsHooked) {
  std::vector<testing_support::ImportedFunction> functions;
  for (const game::SaveHook& hook : game::SaveHooks()) {
    // These addresses are made up and are not called. Each function gets its own number, 0x1000
    // plus 8 times its enum value, so a slot saved under the wrong function would show.
    functions.push_back({hook.name, 0, 0x1000 + 8 * static_cast<std::uint64_t>(hook.function)});
  }
  // An import outside the hook table, which must keep its address 0x9999 after the install.
  functions.push_back({"GetTickCount", 0, 0x9999});
  // The library is spelled in capitals here and looked up below in lower case, so the match has to
  // ignore case.
  PeImportImage image({{"KERNEL32.dll", functions}});
  platform::standin::SetMainModule(image.base());
  game::InstallSaveRedirect(support::Md5("no pack", 7));
  for (const game::SaveHook& hook : game::SaveHooks()) {
    SCOPED_TRACE(hook.name);
    // Two halves of one exchange: the import slot now holds the hook, and the address it held
    // before is kept in real, indexed by the function's enum value, for the hook to call on.
    EXPECT_EQ(*game::FindImportSlot(image.base(), "kernel32.dll", hook.name), reinterpret_cast<std::uint64_t>(hook.hook));
    EXPECT_EQ(game::SaveRedirect().real[static_cast<std::size_t>(hook.function)].load(),
              reinterpret_cast<void*>(0x1000 + 8 * static_cast<std::uint64_t>(hook.function)));
  }
  EXPECT_EQ(*game::FindImportSlot(image.base(), "kernel32.dll", "GetTickCount"), 0x9999u);
  EXPECT_NE(Log().find("hooks: save folder redirected to 'MorvaneStormbell' (17 file functions)"), std::string::npos)
      << Log();
}

TEST_F(SaveHooksTest, EveryPathArgumentFollowsTheRuleAndWritesGetTheirFolders) {
  // This image imports nine of the hooked functions, so the install also has to cope with names
  // the game does not import. It is shared by all the cases, and so is the state of the hooks.
  PeImportImage image({{"kernel32.dll",
                        {{"CreateDirectoryW", 0, At(&RealCreateDirectory)},
                         {"CreateFileW", 0, At(&RealCreateFile)},
                         {"MoveFileExW", 0, At(&RealMoveFileEx)},
                         {"ReplaceFileW", 0, At(&RealReplaceFile)},
                         {"CopyFileW", 0, At(&RealCopyFile)},
                         {"DeleteFileW", 0, At(&RealDeleteFile)},
                         {"RemoveDirectoryW", 0, At(&RealRemoveDirectory)},
                         {"FindFirstFileW", 0, At(&RealFindFirstFile)},
                         {"GetFileAttributesW", 0, At(&RealGetFileAttributes)}}}});
  platform::standin::SetMainModule(image.base());
  game::InstallSaveRedirect(support::Md5("no pack", 7));

  struct Case {
    const char* what;
    // A plain function pointer: the lambdas below can capture nothing, so the image reaches them
    // as a parameter.
    void (*call)(const PeImportImage& image);
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {"a slot written where its folders are: no folder made",
       [](const PeImportImage& i) {
         Entry<platform::CreateFileWFn>(i, "CreateFileW")(u"C:\\G\\Morvane\\1234\\slot0.dat", 0, 0, nullptr,
                                                           platform::kCreateAlways, 0, nullptr);
       },
       {u"CreateFileW C:\\G\\MorvaneStormbell\\1234\\slot0.dat"}},
      {"a slot written where its folders are missing: they are made, then the call again",
       [](const PeImportImage& i) {
         // The first CreateFileW fails with ENOENT, the hook makes MorvaneStormbell and then 1234
         // inside it, outermost first, and repeats the same call. That gives four recorded calls
         // for one call by the game.
         foldersMissing = true;
         Entry<platform::CreateFileWFn>(i, "CreateFileW")(u"C:\\G\\Morvane\\1234\\slot0.dat", 0, 0, nullptr,
                                                           platform::kCreateAlways, 0, nullptr);
       },
       {u"CreateFileW C:\\G\\MorvaneStormbell\\1234\\slot0.dat", u"CreateDirectoryW C:\\G\\MorvaneStormbell",
        u"CreateDirectoryW C:\\G\\MorvaneStormbell\\1234", u"CreateFileW C:\\G\\MorvaneStormbell\\1234\\slot0.dat"}},
      {"a slot opened to read where its folders are missing: no folder made",
       [](const PeImportImage& i) {
         foldersMissing = true;
         // The same path and failure as before, but with 3 in place of kCreateAlways: the hook
         // passes the failure on after a single call, so a mere look for a slot leaves no empty
         // folders behind.
         Entry<platform::CreateFileWFn>(i, "CreateFileW")(u"C:\\G\\Morvane\\1234\\slot0.dat", 0, 0, nullptr, 3, 0,
                                                           nullptr);
         // No folder was made, so nothing else has cleared the flag.
         foldersMissing = false;
       },
       {u"CreateFileW C:\\G\\MorvaneStormbell\\1234\\slot0.dat"}},
      {"a replacing move: both paths, the target's folders when missing",
       [](const PeImportImage& i) {
         foldersMissing = true;
         // The move fails by returning 0; the folders above the second path are then made and the
         // move is repeated with both paths still rewritten.
         Entry<platform::MoveFileExWFn>(i, "MoveFileExW")(u"C:\\G\\Morvane\\1\\s.tmp", u"C:\\G\\Morvane\\1\\s.dat", 1);
       },
       {u"MoveFileExW C:\\G\\MorvaneStormbell\\1\\s.tmp C:\\G\\MorvaneStormbell\\1\\s.dat",
        u"CreateDirectoryW C:\\G\\MorvaneStormbell", u"CreateDirectoryW C:\\G\\MorvaneStormbell\\1",
        u"MoveFileExW C:\\G\\MorvaneStormbell\\1\\s.tmp C:\\G\\MorvaneStormbell\\1\\s.dat"}},
      {"a character copied into the redirected folder by hand: the ordinary source is only read",
       [](const PeImportImage& i) {
         // The exception to rewriting both paths: the target already names the redirected folder,
         // so the source stays as given. Rewriting it would turn both into
         // C:\G\MorvaneStormbell\s.dat, a copy of a file onto itself.
         Entry<platform::CopyFileWFn>(i, "CopyFileW")(u"C:\\G\\Morvane\\s.dat", u"C:\\G\\MorvaneStormbell\\s.dat", 1);
       },
       {u"CopyFileW C:\\G\\Morvane\\s.dat C:\\G\\MorvaneStormbell\\s.dat"}},
      {"a replace with a backup: all three paths, no backup given",
       [](const PeImportImage& i) {
         // A null backup is a legal argument and has to arrive as null, not as an empty or
         // rewritten path.
         Entry<platform::ReplaceFileWFn>(i, "ReplaceFileW")(u"C:\\G\\Morvane\\s.dat", u"C:\\G\\Morvane\\s.tmp",
                                                              nullptr, 0, nullptr, nullptr);
       },
       {u"ReplaceFileW C:\\G\\MorvaneStormbell\\s.dat C:\\G\\MorvaneStormbell\\s.tmp (null)"}},
      {"a backup copy out of the game's folder: only the source moves",
       [](const PeImportImage& i) {
         Entry<platform::CopyFileWFn>(i, "CopyFileW")(u"C:\\G\\Morvane\\s.dat", u"C:\\Backup\\s.dat", 0);
       },
       {u"CopyFileW C:\\G\\MorvaneStormbell\\s.dat C:\\Backup\\s.dat"}},
      {"a slot deleted, a folder removed, a search, a look",
       [](const PeImportImage& i) {
         Entry<platform::PathOnlyFn>(i, "DeleteFileW")(u"C:\\G\\Morvane\\s.dat");
         Entry<platform::PathOnlyFn>(i, "RemoveDirectoryW")(u"C:\\G\\Morvane\\1234");
         Entry<platform::FindFirstFileWFn>(i, "FindFirstFileW")(u"C:\\G\\Morvane\\*", nullptr);
         // The folder's name must match as a whole component: Morvanes merely begins with it and
         // passes through unchanged.
         Entry<platform::GetFileAttributesWFn>(i, "GetFileAttributesW")(u"C:\\Other\\Morvanes");
       },
       {u"DeleteFileW C:\\G\\MorvaneStormbell\\s.dat", u"RemoveDirectoryW C:\\G\\MorvaneStormbell\\1234",
        u"FindFirstFileW C:\\G\\MorvaneStormbell\\*", u"GetFileAttributesW C:\\Other\\Morvanes"}},
      {"a folder made",
       [](const PeImportImage& i) {
         Entry<platform::CreateDirectoryWFn>(i, "CreateDirectoryW")(u"C:\\G\\Morvane\\1234", nullptr);
       },
       {u"CreateDirectoryW C:\\G\\MorvaneStormbell\\1234"}},
  };
  // Calls and the flag start afresh for each case, while the hooks stay installed, so the log
  // counted below covers the whole table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    foldersMissing = false;
    c.call(image);
    EXPECT_EQ(calls, c.expected);
  }
  std::string log = Log();
  // Many cases rewrite a path, yet one line is logged, and it names the path of the first case.
  // Putting another redirecting case ahead of it would change the expected text.
  EXPECT_EQ(testing_support::CountOf(log, "hooks: first save path redirected"), 1u) << log;
  EXPECT_NE(log.find("hooks: first save path redirected: 'C:\\G\\Morvane\\1234\\slot0.dat' -> "
                     "'C:\\G\\MorvaneStormbell\\1234\\slot0.dat'\n"),
            std::string::npos)
      << log;

  // The next start (after an unload) logs its own first path.
  game::InstallSaveRedirect(support::Md5("no pack", 7));
  // The second install runs on the same image without a Reset and still allows a new first-path
  // line. The log stays open throughout, so the count is one from the table plus one from here.
  Entry<platform::PathOnlyFn>(image, "DeleteFileW")(u"C:\\G\\Morvane\\t.dat");
  EXPECT_EQ(testing_support::CountOf(Log(), "hooks: first save path redirected"), 2u) << Log();
}

TEST(RedirectedParents, FromTheRedirectedFolderDownToTheLastComponentsFolder) {
  struct Case {
    std::u16string path;
    std::vector<std::u16string> folders;
  };
  const Case cases[] = {
      {u"C:\\G\\Morvane\\1234\\slot0.dat", {u"C:\\G\\MorvaneStormbell", u"C:\\G\\MorvaneStormbell\\1234"}},
      {u"C:\\G\\Morvane\\slot0.dat", {u"C:\\G\\MorvaneStormbell"}},
      {u"C:\\G\\Morvane", {}},
      {u"C:\\G\\Morvane\\", {}},
      {u"C:\\G\\Morvane\\1234\\", {u"C:\\G\\MorvaneStormbell"}},
      {u"C:\\G\\Morvane/a//b", {u"C:\\G\\MorvaneStormbell", u"C:\\G\\MorvaneStormbell\\a"}},
      {u"C:\\G\\MorvaneStormbell\\a\\b", {}},
      {u"C:\\G\\MorvaneX\\a\\b", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(game::RedirectedParents(game::DecideSavePath(c.path, [](char16_t) { return std::u16string(u"C:\\"); })),
              c.folders);
  }
}

// The first start with effects: the player's character is copied into the
// redirected folder once (SaveStart=copy, the default), the ordinary folder
// only read; with SaveStart=fresh nothing is copied.
TEST_F(SaveHooksTest, TheFirstStartCopiesTheOrdinaryFolderOnce) {
  // Each start of the game: a fresh main module, its entries not yet hooked.
  auto startGame = [] {
    // The image is on the heap and handed to the caller because the main module and its import
    // slots live inside it; it must outlast the calls made through them.
    auto image = std::make_unique<PeImportImage>(std::vector<testing_support::ImportedLibrary>{
        {"kernel32.dll", {{"CreateFileW", 0, At(&RealCreateFile)}, {"CreateDirectoryW", 0, At(&RealCreateDirectory)}}}});
    platform::standin::SetMainModule(image->base());
    // Reset comes before the install to drop what the previous start left in the process-wide
    // state; otherwise the new start could not decide about the copy afresh.
    game::SaveRedirect().Reset();
    game::InstallSaveRedirect(support::Md5("no pack", 7));
    return image;
  };
  // Maps C:\G to the temporary folder, so the copying happens on real files. RealCreateFile just
  // records its call, so any file found in the redirected folder comes from the hooks' copy.
  platform::standin::SetGameFolder(u"C:\\G", dir.str());
  const auto ordinary = dir.path() / "save" / "Morvane";
  std::filesystem::create_directories(ordinary / "1234");
  testing_support::WriteFile(ordinary / "1234" / "slot0.dat", "PLAYER\n");
  testing_support::WriteFile(ordinary / "settings.ini", "x=1\n");
  const auto redirected = dir.path() / "save" / "MorvaneStormbell";

  struct Case {
    const char* what;
    game::SaveStart start;
    bool copied;
  };
  // The order matters: fresh runs first, and copy last leaves a filled redirected folder for the
  // later start checked at the end.
  for (const Case& c : {Case{"fresh", game::SaveStart::Fresh, false}, Case{"copy", game::SaveStart::Copy, true}}) {
    SCOPED_TRACE(c.what);
    // Without the redirected folder, this start counts as a first one again.
    std::filesystem::remove_all(redirected);
    auto image = startGame();
    // Set before the first open, since it is the open that triggers the copy, not the install.
    game::SetSaveStart(c.start);
    auto open = Entry<platform::CreateFileWFn>(*image, "CreateFileW");
    open(u"C:\\G\\save\\Morvane\\1234\\slot0.dat", 0, 0, nullptr, 3, 0, nullptr);
    // A second open in the same start must neither copy nor log again, which the counts below
    // confirm.
    open(u"C:\\G\\save\\Morvane\\1234\\slot0.dat", 0, 0, nullptr, 3, 0, nullptr);
    EXPECT_EQ(std::filesystem::exists(redirected / "1234" / "slot0.dat"), c.copied);
    EXPECT_EQ(std::filesystem::exists(redirected / "settings.ini"), c.copied);
    if (c.copied) {
      EXPECT_EQ(testing_support::ReadFile(redirected / "1234" / "slot0.dat"), "PLAYER\n");
    }
  }
  EXPECT_EQ(testing_support::ReadFile(ordinary / "1234" / "slot0.dat"), "PLAYER\n");
  std::string log = Log();
  // Two starts with two opens each give one copy summary, from the copy start. Its two files,
  // slot0.dat and settings.ini, account for the two "copied" lines, and the fresh start logs its
  // own line once.
  EXPECT_EQ(testing_support::CountOf(log, "hooks: first start with effects: copied the ordinary save folder"), 1u)
      << log;
  EXPECT_NE(log.find("(2 files); the ordinary folder is left as it was"), std::string::npos) << log;
  EXPECT_EQ(testing_support::CountOf(log, "hooks: copied '"), 2u) << log;
  EXPECT_EQ(testing_support::CountOf(log, "hooks: SaveStart=fresh: the redirected save folder"), 1u) << log;

  // A later start finds the redirected folder and copies nothing again.
  testing_support::WriteFile(ordinary / "1234" / "slot1.dat", "NEW\n");
  // The redirected folder still stands from the copy start, so slot1.dat, new in the ordinary
  // folder, must stay out of it; a second copy could overwrite progress made since the first.
  auto image = startGame();
  Entry<platform::CreateFileWFn>(*image, "CreateFileW")(u"C:\\G\\save\\Morvane\\1234\\slot0.dat", 0, 0, nullptr, 3, 0,
                                                        nullptr);
  EXPECT_FALSE(std::filesystem::exists(redirected / "1234" / "slot1.dat"));
}

}  // namespace
