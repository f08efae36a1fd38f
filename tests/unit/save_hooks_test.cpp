// The hooks of every save function: both paths of a move, copy or replace
// follow the rule, a write gets its redirected folders, and the first path
// rewritten in each start goes to the log once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/pe_imports.hpp"
#include "game/save_redirect.hpp"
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

void Record(const char* function, std::initializer_list<const char16_t*> paths) {
  std::u16string call(function, function + std::char_traits<char>::length(function));
  for (const char16_t* p : paths) call += u" " + std::u16string(p == nullptr ? u"(null)" : p);
  calls.push_back(call);
}

std::int32_t MORVANE_WINAPI RealCreateDirectory(const char16_t* p, void*) {
  Record("CreateDirectoryW", {p});
  return 1;
}
void* MORVANE_WINAPI RealCreateFile(const char16_t* p, std::uint32_t, std::uint32_t, void*, std::uint32_t,
                                    std::uint32_t, void*) {
  Record("CreateFileW", {p});
  return nullptr;
}
std::int32_t MORVANE_WINAPI RealMoveFileEx(const char16_t* a, const char16_t* b, std::uint32_t) {
  Record("MoveFileExW", {a, b});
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
  return reinterpret_cast<Fn>(*game::FindImportSlot(image.base(), "kernel32.dll", name));
}

template <typename Fn>
std::uint64_t At(Fn f) {
  return reinterpret_cast<std::uint64_t>(f);
}

class SaveHooksTest : public testing_support::SaveHooksFixture {
 protected:
  void SetUp() override {
    SaveHooksFixture::SetUp();
    calls.clear();
  }
};

TEST_F(SaveHooksTest, EveryImportedSaveFunctionIsHooked) {
  std::vector<testing_support::ImportedFunction> functions;
  for (const game::SaveHook& hook : game::SaveHooks()) {
    functions.push_back({hook.name, 0, 0x1000 + 8 * static_cast<std::uint64_t>(hook.function)});
  }
  functions.push_back({"GetTickCount", 0, 0x9999});
  PeImportImage image({{"KERNEL32.dll", functions}});
  platform::standin::SetMainModule(image.base());
  game::InstallSaveRedirect(support::Md5("no pack", 7));
  for (const game::SaveHook& hook : game::SaveHooks()) {
    SCOPED_TRACE(hook.name);
    EXPECT_EQ(*game::FindImportSlot(image.base(), "kernel32.dll", hook.name), reinterpret_cast<std::uint64_t>(hook.hook));
    EXPECT_EQ(game::SaveRedirect().real[static_cast<std::size_t>(hook.function)].load(),
              reinterpret_cast<void*>(0x1000 + 8 * static_cast<std::uint64_t>(hook.function)));
  }
  EXPECT_EQ(*game::FindImportSlot(image.base(), "kernel32.dll", "GetTickCount"), 0x9999u);
  EXPECT_NE(Log().find("hooks: save folder redirected to 'MorvaneStormbell' (17 file functions)"), std::string::npos)
      << Log();
}

TEST_F(SaveHooksTest, EveryPathArgumentFollowsTheRuleAndWritesGetTheirFolders) {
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
    void (*call)(const PeImportImage& image);
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {"a slot written: its redirected folders first",
       [](const PeImportImage& i) {
         Entry<platform::CreateFileWFn>(i, "CreateFileW")(u"C:\\G\\Morvane\\1234\\slot0.dat", 0, 0, nullptr,
                                                           platform::kCreateAlways, 0, nullptr);
       },
       {u"CreateDirectoryW C:\\G\\MorvaneStormbell", u"CreateDirectoryW C:\\G\\MorvaneStormbell\\1234",
        u"CreateFileW C:\\G\\MorvaneStormbell\\1234\\slot0.dat"}},
      {"a slot opened to read: no folder made",
       [](const PeImportImage& i) {
         Entry<platform::CreateFileWFn>(i, "CreateFileW")(u"C:\\G\\Morvane\\1234\\slot0.dat", 0, 0, nullptr, 3, 0,
                                                           nullptr);
       },
       {u"CreateFileW C:\\G\\MorvaneStormbell\\1234\\slot0.dat"}},
      {"a replacing move: both paths",
       [](const PeImportImage& i) {
         Entry<platform::MoveFileExWFn>(i, "MoveFileExW")(u"C:\\G\\Morvane\\1\\s.tmp", u"C:\\G\\Morvane\\1\\s.dat", 1);
       },
       {u"CreateDirectoryW C:\\G\\MorvaneStormbell", u"CreateDirectoryW C:\\G\\MorvaneStormbell\\1",
        u"MoveFileExW C:\\G\\MorvaneStormbell\\1\\s.tmp C:\\G\\MorvaneStormbell\\1\\s.dat"}},
      {"a replace with a backup: all three paths, no backup given",
       [](const PeImportImage& i) {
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
         Entry<platform::GetFileAttributesWFn>(i, "GetFileAttributesW")(u"C:\\Other\\Morvanes");
       },
       {u"DeleteFileW C:\\G\\MorvaneStormbell\\s.dat", u"RemoveDirectoryW C:\\G\\MorvaneStormbell\\1234",
        u"FindFirstFileW C:\\G\\MorvaneStormbell\\*", u"GetFileAttributesW C:\\Other\\Morvanes"}},
      {"a folder made: its redirected parents first",
       [](const PeImportImage& i) {
         Entry<platform::CreateDirectoryWFn>(i, "CreateDirectoryW")(u"C:\\G\\Morvane\\1234", nullptr);
       },
       {u"CreateDirectoryW C:\\G\\MorvaneStormbell", u"CreateDirectoryW C:\\G\\MorvaneStormbell\\1234"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    calls.clear();
    c.call(image);
    EXPECT_EQ(calls, c.expected);
  }
  std::string log = Log();
  EXPECT_EQ(testing_support::CountOf(log, "hooks: first save path redirected"), 1u) << log;
  EXPECT_NE(log.find("hooks: first save path redirected: 'C:\\G\\Morvane\\1234\\slot0.dat' -> "
                     "'C:\\G\\MorvaneStormbell\\1234\\slot0.dat'\n"),
            std::string::npos)
      << log;

  // The next start (after an unload) logs its own first path.
  game::InstallSaveRedirect(support::Md5("no pack", 7));
  Entry<platform::PathOnlyFn>(image, "DeleteFileW")(u"C:\\G\\Morvane\\t.dat");
  EXPECT_EQ(testing_support::CountOf(Log(), "hooks: first save path redirected"), 2u) << Log();
}

TEST(RedirectedParents, FromTheRedirectedFolderDownToTheLastComponentsFolder) {
  struct Case {
    std::u16string path;
    std::vector<std::u16string> folders;
  };
  const Case cases[] = {
      {u"C:\\G\\MorvaneStormbell\\1234\\slot0.dat", {u"C:\\G\\MorvaneStormbell", u"C:\\G\\MorvaneStormbell\\1234"}},
      {u"C:\\G\\MorvaneStormbell\\slot0.dat", {u"C:\\G\\MorvaneStormbell"}},
      {u"C:\\G\\MorvaneStormbell", {}},
      {u"C:\\G\\MorvaneStormbell\\", {}},
      {u"C:\\G\\MorvaneStormbell/a/b", {u"C:\\G\\MorvaneStormbell", u"C:\\G\\MorvaneStormbell/a"}},
      {u"C:\\G\\MorvaneStormbell\\\\a", {u"C:\\G\\MorvaneStormbell"}},
      {u"C:\\G\\MorvaneStormbellX\\a\\b", {}},
      {u"C:\\G\\Morvane\\a\\b", {}},
      {u"MorvaneStormbell\\a\\b", {}},
      {u"C:\\MorvaneStormbellX\\MorvaneStormbell\\a\\b",
       {u"C:\\MorvaneStormbellX\\MorvaneStormbell", u"C:\\MorvaneStormbellX\\MorvaneStormbell\\a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
    EXPECT_EQ(game::RedirectedParents(c.path), c.folders);
  }
}

}  // namespace
