#pragma once
// Walks the import table of a 64-bit PE image in memory, by plain reads.
#include <cstdint>
#include <string_view>

namespace game {

// The import address table entry through which the image calls function of
// module (library name without regard to case, function name exact; entries
// imported by ordinal are skipped). Null when the image is not a PE image or
// has no such import.
[[nodiscard]] std::uint64_t* FindImportSlot(const void* imageBase, std::string_view moduleName,
                                            std::string_view functionName);

}  // namespace game
