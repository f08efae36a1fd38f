#include <windows.h>

#include <system_error>

#include "platform/thread_start.hpp"
#include "platform/threads.hpp"

namespace platform {
namespace {

using ThreadExit = void (*)(std::atomic<std::int32_t>* count);

// A thread of ours ends in a few instructions that lie outside the library's
// image: they count the thread out (lock sub dword [rcx], 1) and jump on to
// ExitThread(0). Once an unload has seen the count reach zero, the thread runs
// only these and the system's code, so the image may go under it. The page is
// never freed: a thread may still be in it when the library is gone.
ThreadExit MakeThreadExit() {
  void* exitThread = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "ExitThread"));
  if (exitThread == nullptr) return nullptr;
  const unsigned char code[] = {
      0xF0, 0x83, 0x29, 0x01,              // lock sub dword ptr [rcx], 1
      0x31, 0xC9,                          // xor ecx, ecx
      0xFF, 0x25, 0x00, 0x00, 0x00, 0x00,  // jmp qword ptr [rip+0]
  };
  void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  if (page == nullptr) return nullptr;
  auto* bytes = static_cast<unsigned char*>(page);
  CopyMemory(bytes, code, sizeof code);
  CopyMemory(bytes + sizeof code, &exitThread, sizeof exitThread);
  DWORD old = 0;
  if (!VirtualProtect(page, 4096, PAGE_EXECUTE_READ, &old)) {
    VirtualFree(page, 0, MEM_RELEASE);
    return nullptr;
  }
  FlushInstructionCache(GetCurrentProcess(), page, 4096);
  return reinterpret_cast<ThreadExit>(page);
}

// Made by the first StartThread of this image, before the thread exists.
ThreadExit g_threadExit = nullptr;

DWORD WINAPI ThreadEntry(void* start) {
  thread_start::Run(start);
  if (g_threadExit != nullptr) g_threadExit(&thread_start::LiveCount());  // does not return
  // Without the page: the count falls as the last thing done in our code, but
  // the return from Leave and the call of ExitThread still run in the image.
  thread_start::Leave();
  ExitThread(0);
}

// The reference HoldModule took on the image itself.
HMODULE g_heldSelf = nullptr;

// The libraries a loaded image imports by name, each as its loader found it.
void ImportedModules(HMODULE image, HMODULE* found, std::size_t capacity, std::size_t& count) {
  auto* base = reinterpret_cast<const unsigned char*>(image);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) return;
  const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return;
  for (const auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       d->Name != 0 && count < capacity; ++d) {
    HMODULE library = nullptr;
    // Looked up, not loaded: no reference is taken here.
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const char*>(base + d->Name), &library) &&
        library != nullptr) {
      found[count++] = library;
    }
  }
}

// Takes one reference on every library image imports, directly or through
// the libraries it imports (each once).
void HoldImportsOf(HMODULE image) {
  constexpr std::size_t kMaxModules = 512;
  static HMODULE seen[kMaxModules];
  std::size_t count = 0;
  ImportedModules(image, seen, kMaxModules, count);
  for (std::size_t next = 0; next < count; ++next) {
    // Drop repeats before walking on from this one.
    bool repeat = seen[next] == image;
    for (std::size_t j = 0; j < next && !repeat; ++j) repeat = seen[j] == seen[next];
    if (repeat) continue;
    HMODULE held = nullptr;
    (void)GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(seen[next]), &held);
    ImportedModules(seen[next], seen, kMaxModules, count);
  }
}

}  // namespace

void StartThread(const char* name, std::function<void()> body) {
  if (g_threadExit == nullptr) g_threadExit = MakeThreadExit();
  auto start = thread_start::Prepare(name, std::move(body));
  HANDLE thread = CreateThread(nullptr, 0, ThreadEntry, start.get(), 0, nullptr);
  if (thread == nullptr) {
    DWORD error = GetLastError();
    thread_start::Abandon();
    throw std::system_error(static_cast<int>(error), std::system_category(), "CreateThread");
  }
  start.release();  // the thread owns it now
  CloseHandle(thread);
}

void KeepModuleLoaded(ModuleHandle module) {
  HMODULE pinned = nullptr;
  (void)GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           static_cast<LPCWSTR>(module), &pinned);
}

bool HoldModule(ModuleHandle module) {
  if (g_heldSelf == nullptr &&
      !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(module), &g_heldSelf)) {
    g_heldSelf = nullptr;
    return false;
  }
  // The unload under way has already counted down the libraries we import,
  // and theirs: a library that only we used would go with it, and the kept
  // code (and a later attach of it, which the loader does not count them up
  // for again) would call into nothing. Every library in that closure gets a
  // reference of ours, never given back.
  HoldImportsOf(static_cast<HMODULE>(module));
  return true;
}

void ReleaseModuleHold() {
  // The attach that calls this runs in the held image, loaded once more by
  // whoever loaded it: this reference is not the last.
  if (g_heldSelf != nullptr) FreeLibrary(g_heldSelf);
  g_heldSelf = nullptr;
}

void StopThreadNotifications(ModuleHandle module) { DisableThreadLibraryCalls(static_cast<HMODULE>(module)); }

}  // namespace platform
