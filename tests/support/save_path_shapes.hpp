#pragma once
// The shapes of save paths a game or an engine hands the file functions, each
// with the current folder it is resolved from and where it lands: the path
// rule's table on Linux, and the fixture of the Windows check under Wine
// (which also generates paths from the same pieces). Templates use
//   {T}  the game's folder as a full path ("C:\Game"),
//   {T/} the same with "/" for "\",
//   {R}  the game's folder without its drive ("\Game"),
//   {D}  its drive letter,
//   {L}  a run of 'a' that makes the whole path 516 units long.
// The ordinary save folder is {T}\save\Morvane; the redirected one
// {T}\save\MorvaneStormbell.
#include <cstddef>
#include <string>
#include <string_view>

namespace testing_support {

enum class ShapeLands {
  Ordinary,    // in the ordinary save tree: must be redirected
  Redirected,  // in the redirected tree as given
  Elsewhere,
};

struct SavePathShape {
  const char* what;
  const char16_t* path;           // template
  const char16_t* currentFolder;  // template
  ShapeLands lands;
  // Ordinary: the full path it must reach instead (template, without any
  // "\\?\" the rewrite adds).
  const char16_t* redirectedTo;
};

inline constexpr std::size_t kLongShapeLength = 516;

inline constexpr SavePathShape kSavePathShapes[] = {
    {"the plain backslash path", u"{T}\\save\\Morvane\\1234\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"forward slashes", u"{T/}/save/Morvane/1234/slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"a slash just before the folder", u"{T}\\save/Morvane\\1234\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"upper case", u"{T}\\save\\MORVANE\\1234\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"lower case", u"{T}\\save\\morvane\\1234\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"relative to the save folder", u"Morvane\\1234\\slot0.dat", u"{T}\\save", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"a bare name inside the folder", u"slot0.dat", u"{T}\\save\\Morvane\\1234", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"drive-relative", u"{D}:Morvane\\1234\\slot0.dat", u"{T}\\save", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"out and back in with ..", u"{T}\\save\\Morvane\\..\\Morvane\\1234\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"a trailing dot on the folder", u"{T}\\save\\Morvane.\\1234\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"a file named after the redirected folder", u"{T}\\save\\Morvane\\1234\\MorvaneStormbell.bak", u"{T}",
     ShapeLands::Ordinary, u"{T}\\save\\MorvaneStormbell\\1234\\MorvaneStormbell.bak"},
    {"a long \\\\?\\ path of 516 units", u"\\\\?\\{T}\\save\\Morvane\\1234\\{L}", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\{L}"},
    {"a \\\\.\\ path", u"\\\\.\\{T}\\save\\Morvane\\1234\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"doubled separators", u"{T}\\save\\\\Morvane\\\\1234\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"dot components", u".\\save\\.\\Morvane\\1234\\.\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"up from a sibling folder", u"..\\Morvane\\1234\\slot0.dat", u"{T}\\save\\other", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"from the drive's root", u"{R}\\save\\Morvane\\1234\\slot0.dat", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat"},
    {"the folder itself, trailing dots and blanks", u"{T}\\save\\Morvane . .", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell"},
    {"the folder itself, with a separator", u"{T}\\save\\Morvane\\", u"{T}", ShapeLands::Ordinary,
     u"{T}\\save\\MorvaneStormbell\\"},
    {"the redirected folder", u"{T}\\save\\MorvaneStormbell\\1234\\slot0.dat", u"{T}", ShapeLands::Redirected,
     nullptr},
    {"the redirected folder, relative and in lower case", u"morvanestormbell\\1234\\slot0.dat", u"{T}\\save",
     ShapeLands::Redirected, nullptr},
    {"a longer folder name", u"{T}\\save\\MorvaneX\\slot0.dat", u"{T}", ShapeLands::Elsewhere, nullptr},
    {"two trailing dots (only one goes)", u"{T}\\save\\Morvane..\\1234\\slot0.dat", u"{T}", ShapeLands::Elsewhere,
     nullptr},
    {"a trailing blank inside the path (kept)", u"{T}\\save\\Morvane \\1234\\slot0.dat", u"{T}",
     ShapeLands::Elsewhere, nullptr},
    {"in and out again with ..", u"{T}\\save\\Morvane\\1234\\..\\..\\other.dat", u"{T}", ShapeLands::Elsewhere,
     nullptr},
    {"a relative path outside", u"other\\slot0.dat", u"{T}\\save", ShapeLands::Elsewhere, nullptr},
    {"a bare name outside", u"slot0.dat", u"{T}\\save", ShapeLands::Elsewhere, nullptr},
};

// The template with its pieces filled in for the game's folder root (a full
// path "X:\...") and a filler of that many units for {L}.
inline std::u16string ExpandShape(std::u16string_view shape, std::u16string_view root, std::size_t filler = 0) {
  std::u16string out;
  for (std::size_t i = 0; i < shape.size();) {
    auto piece = [&](std::u16string_view name) { return shape.substr(i, name.size()) == name; };
    if (piece(u"{T/}")) {
      for (char16_t c : root) out += c == u'\\' ? u'/' : c;
      i += 4;
    } else if (piece(u"{T}")) {
      out += root;
      i += 3;
    } else if (piece(u"{R}")) {
      out += root.substr(2);
      i += 3;
    } else if (piece(u"{D}")) {
      out += root[0];
      i += 3;
    } else if (piece(u"{L}")) {
      out.append(filler, u'a');
      i += 3;
    } else {
      out += shape[i++];
    }
  }
  return out;
}

// The shape's path, its current folder and where it must land instead, for root.
struct ExpandedShape {
  std::u16string path, currentFolder, redirectedTo;
};
inline ExpandedShape Expand(const SavePathShape& shape, std::u16string_view root) {
  const std::u16string bare = ExpandShape(shape.path, root);
  const bool filled = std::u16string_view(shape.path).find(u"{L}") != std::u16string_view::npos;
  const std::size_t filler = filled && bare.size() < kLongShapeLength ? kLongShapeLength - bare.size() : 0;
  return {ExpandShape(shape.path, root, filler), ExpandShape(shape.currentFolder, root),
          shape.redirectedTo == nullptr ? std::u16string() : ExpandShape(shape.redirectedTo, root, filler)};
}

}  // namespace testing_support
