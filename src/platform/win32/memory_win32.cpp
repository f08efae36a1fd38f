// Guarded copies, regions and the main module on Windows.
//
// MinGW's GCC has no structured exception handling for C++ code, so the guard
// is built from the shared copy routine of guarded_copy_x86_64.hpp and a
// vectored exception handler: a hardware exception whose instruction lies in
// the routine resumes at its failure exit (or its byte-by-byte part). The
// handler is process-wide and runs on the faulting thread, so it guards every
// thread; exceptions anywhere else are left to the handlers after it.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/guarded_copy_x86_64.hpp"
#include "platform/memory.hpp"

// Windows x64 entry: %rcx destination, %rdx source, %r8 length, as the body wants.
asm(".text\n"
    ".p2align 4\n"
    ".globl morvane_guarded_copy\n"
    ".def morvane_guarded_copy; .scl 2; .type 32; .endef\n"
    ".globl morvane_copy_fast_begin\n"
    ".globl morvane_copy_fast_end\n"
    ".globl morvane_copy_slow_begin\n"
    ".globl morvane_copy_slow_end\n"
    ".globl morvane_copy_fail\n"
    "morvane_guarded_copy:\n" MORVANE_GUARDED_COPY_BODY);

namespace platform {
namespace {

std::mutex guardLock;
void* guardHandle = nullptr;
std::atomic<bool> guardInstalled{false};

bool IsHardwareFault(DWORD code) {
  // A debugger's breakpoints and single steps pass through untouched.
  return code != EXCEPTION_BREAKPOINT && code != EXCEPTION_SINGLE_STEP && (code & 0xC0000000u) != 0 &&
         (code & 0x20000000u) == 0;
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  if (info == nullptr || info->ContextRecord == nullptr || info->ExceptionRecord == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (!IsHardwareFault(code)) return EXCEPTION_CONTINUE_SEARCH;
  // Touching a guard page clears its guard bit: a byte-by-byte retry would then
  // read it, so such a copy fails at once (the whole chunk that met it uncopied).
  const bool retry = code != STATUS_GUARD_PAGE_VIOLATION;
  std::uintptr_t resume =
      detail::GuardedCopyResumeAddress(static_cast<std::uintptr_t>(info->ContextRecord->Rip), retry);
  if (resume == 0) return EXCEPTION_CONTINUE_SEARCH;
  info->ContextRecord->Rip = resume;
  return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallGuard() {
  if (guardInstalled.load(std::memory_order_acquire)) return;
  std::lock_guard lock(guardLock);
  if (guardHandle == nullptr) guardHandle = AddVectoredExceptionHandler(1, OnException);
  guardInstalled.store(guardHandle != nullptr, std::memory_order_release);
}

}  // namespace

bool GuardedCopy(void* destination, const void* source, std::size_t length) {
  InstallGuard();
  if (!guardInstalled.load(std::memory_order_acquire)) return false;  // no guard, no access
  if (length == 0) return true;
  return morvane_guarded_copy(destination, source, length) != 0;
}

bool QueryMemoryRegion(std::uintptr_t address, MemoryRegion& region) {
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0) return false;
  region.base = reinterpret_cast<std::uintptr_t>(info.BaseAddress);
  region.size = info.RegionSize;
  region.state = info.State;
  region.protect = info.Protect;
  return true;
}

std::uintptr_t MainModuleBase() { return reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)); }

void ReleaseMemoryGuard() {
  std::lock_guard lock(guardLock);
  if (guardHandle != nullptr) RemoveVectoredExceptionHandler(guardHandle);
  guardHandle = nullptr;
  guardInstalled.store(false, std::memory_order_release);
}

bool MakeWritable(void* address, std::size_t size, std::uint32_t& previous) {
  DWORD old = 0;
  if (!VirtualProtect(address, size, PAGE_READWRITE, &old)) return false;
  previous = old;
  return true;
}

void RestoreProtection(void* address, std::size_t size, std::uint32_t previous) {
  DWORD ignored = 0;
  VirtualProtect(address, size, previous, &ignored);
}

}  // namespace platform
