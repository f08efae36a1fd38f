#include <windows.h>

#include "platform/thread_name.hpp"

namespace platform {

void NameCurrentThread(const char* name) {
  // SetThreadDescription came with Windows 10 1607: looked up at run time so
  // that the library still loads where kernel32 lacks it.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")));
  if (set == nullptr) return;
  wchar_t wide[32] = {};
  for (int i = 0; i < 31 && name[i] != '\0'; ++i) wide[i] = static_cast<wchar_t>(static_cast<unsigned char>(name[i]));
  set(GetCurrentThread(), wide);
}

}  // namespace platform
