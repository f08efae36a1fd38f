#pragma once
// Walks the import table of a 64-bit PE image in memory, by guarded reads.
#include <cstdint>
#include <string_view>

namespace game {

// The import address table entry through which the image calls function of
// module (library name without regard to case, function name exact; entries
// imported by ordinal are skipped). Null when the image is not a PE image, has
// no such import, or its table is malformed: an offset outside the image (its
// size from the PE header), a table without its terminator, a names table the
// loader already bound. Never faults.
[[nodiscard]] std::uint64_t* FindImportSlot(const void* imageBase, std::string_view moduleName,
                                            std::string_view functionName);

}  // namespace game
