#include "testbed/save_game.hpp"

#include <algorithm>
#include <vector>

#include "platform/files.hpp"

namespace testbed {
namespace {

constexpr char16_t kProfileId[] = u"1234";

std::string Narrow(const std::u16string& text) { return platform::Narrow(text); }

}  // namespace

std::u16string GamePathOf(const SaveLayout& layout, const std::filesystem::path& file) {
  std::u16string relative = std::filesystem::relative(file, layout.onDisk).u16string();
  std::replace(relative.begin(), relative.end(), u'/', u'\\');
  return layout.gameRoot + u"\\" + relative;
}

Command SaveCommand(SaveIo& io, const SaveLayout& layout) {
  return Command{"save", "save [replace|delete]", [&io, &layout](const Args& args) -> Reply {
                   const std::string how = args.empty() ? "" : args[0];
                   if (args.size() > 1 || (how != "" && how != "replace" && how != "delete")) {
                     return Error("usage: save [replace|delete]");
                   }
                   static int saveCount = 0;
                   // The game makes its folders one by one, as games do, then writes the slot.
                   std::u16string path = layout.gameRoot;
                   for (const char16_t* part : {u"save", u"Morvane", kProfileId}) {
                     path += u"\\";
                     path += part;
                     if (how != "delete" && !io.CreateFolder(path)) {
                       return Error("could not create folder " + Narrow(path));
                     }
                   }
                   std::u16string slot = path + u"\\slot0.dat";
                   if (how == "delete") {
                     if (!io.Delete(slot)) return Error("could not delete " + Narrow(slot));
                     return Ok(Narrow(slot));
                   }
                   std::string content = "MORVANE SAVE slot0 #" + std::to_string(++saveCount) + "\n";
                   if (how == "replace") {
                     // The safe way: the whole save in a file of its own, then moved over the slot.
                     std::u16string temporary = path + u"\\slot0.tmp";
                     if (!io.WriteNewFile(temporary, content)) return Error("could not write " + Narrow(temporary));
                     if (!io.MoveReplacing(temporary, slot)) return Error("could not move over " + Narrow(slot));
                     return Ok(Narrow(slot));
                   }
                   if (!io.WriteNewFile(slot, content)) return Error("could not write " + Narrow(slot));
                   return Ok(Narrow(slot));
                 }};
}

Command SavesCommand(const SaveLayout& layout) {
  return Command{"saves", "saves", [&layout](const Args& args) -> Reply {
                   if (!args.empty()) return Error("usage: saves");
                   std::vector<std::string> files;
                   std::error_code ec;
                   auto root = layout.onDisk / "save";
                   for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
                        !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
                     if (it->is_regular_file()) files.push_back(Narrow(GamePathOf(layout, it->path())));
                   }
                   std::sort(files.begin(), files.end());
                   std::string text;
                   for (const std::string& f : files) text += (text.empty() ? "" : " ") + f;
                   return Ok(text);
                 }};
}

}  // namespace testbed
