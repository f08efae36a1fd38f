// morvane-gamecheck GAME.exe [--json]: checks a game build against the
// bridge's signatures before anyone plays it. The executable is read from the
// disk and laid out as the loader would, never run; the bridge's own scanner
// and signature table search its code. Exit 0: every signature found once and
// where it should be; 1: some effect cannot work, or a signature is ambiguous;
// 2: the file is not a 64-bit PE image (or cannot be read).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "game/image_check.hpp"
#include "game/pe_file_image.hpp"
#include "gamecheck_report.hpp"

namespace {

constexpr const char* kUsage =
    "usage: morvane-gamecheck GAME.exe [--json]\n"
    "\n"
    "Reads the game's executable (it never runs it) and checks it against the\n"
    "Stormbell bridge's signatures: for each one whether it is found, how often,\n"
    "where, and for the game's static pointers where they lead; then which\n"
    "effects can work in this game build.\n"
    "\n"
    "  --json   print the same as one JSON object\n"
    "\n"
    "Exit 0: every signature found once where it should be; 1: otherwise;\n"
    "2: the file is not a 64-bit PE image (the reason is printed).\n";

// Files larger than this are no game executable the check reads whole.
constexpr std::uint64_t kMaxFileSize = 1ull << 31;

bool ReadFile(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& reason) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    reason = "cannot be opened for reading";
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<std::uint64_t>(size) > kMaxFileSize) {
    reason = "its size cannot be read or is larger than 2 GiB";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(size));
  in.seekg(0);
  if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
    reason = "a read failed part-way";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string file;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--json") {
      json = true;
    } else if (file.empty() && !arg.starts_with("--")) {
      file = arg;
    } else {
      std::fprintf(stderr, "morvane-gamecheck: unexpected argument '%s'\n\n%s", arg.c_str(), kUsage);
      return gamecheck::kExitNotAnImage;
    }
  }
  if (file.empty()) {
    std::fputs(kUsage, stderr);
    return gamecheck::kExitNotAnImage;
  }
  std::vector<std::uint8_t> bytes;
  std::string reason;
  game::PeFileImage image;
  if (!ReadFile(file, bytes, reason) || !game::MapPeFile(bytes, image, reason)) {
    std::fputs((json ? gamecheck::JsonFailure(file, reason) : gamecheck::TextFailure(file, reason)).c_str(), stdout);
    return gamecheck::kExitNotAnImage;
  }
  bytes = {};
  const game::ImageCheck check = game::CheckGameImage(image);
  std::fputs((json ? gamecheck::JsonReport(file, image, check) : gamecheck::TextReport(file, image, check)).c_str(),
             stdout);
  return check.sound() ? gamecheck::kExitSound : gamecheck::kExitUnsound;
}
