#pragma once
// The host's top-level windows, as the game-window test sees them.
#include <cstddef>
#include <cstdint>

namespace platform {

using WindowHandle = void*;
// Called once per top-level window; return false to stop the enumeration.
using WindowVisitor = bool (*)(WindowHandle window, void* context);

void EnumerateTopLevelWindows(WindowVisitor visitor, void* context);
[[nodiscard]] std::uint32_t WindowProcessId(WindowHandle window);
[[nodiscard]] bool WindowVisible(WindowHandle window);
[[nodiscard]] bool WindowMinimized(WindowHandle window);
// Writes the class name, terminated, into buffer; false when it cannot be read.
[[nodiscard]] bool WindowClassName(WindowHandle window, char* buffer, std::size_t size);
// Client area size; false when it cannot be read.
[[nodiscard]] bool WindowClientSize(WindowHandle window, std::int32_t& width, std::int32_t& height);
// Screen position of the client area's top-left corner; false when it cannot be read.
[[nodiscard]] bool WindowClientOrigin(WindowHandle window, std::int32_t& x, std::int32_t& y);

}  // namespace platform
