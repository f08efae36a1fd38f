// UTF-8 <-> UTF-16 conversion for paths, shared by both platforms. A path
// that is not UTF-8 keeps every well-formed part; each malformed sequence
// becomes one U+FFFD (utf8::Malformed::kSequence).
#include <string>

#include "platform/files.hpp"
#include "platform/utf8.hpp"

namespace platform {

PathString Widen(std::string_view utf8) { return utf8::ToUtf16(utf8, utf8::Malformed::kSequence); }

std::string Narrow(const PathString& utf16) { return utf8::FromUtf16(utf16); }

}  // namespace platform
