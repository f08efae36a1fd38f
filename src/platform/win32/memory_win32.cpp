// Guarded copies and calls, regions and the main module on Windows.
//
// MinGW's GCC has no structured exception handling for C++ code, so the guard
// is built from the shared copy routine of guarded_copy_x86_64.hpp and a
// vectored exception handler: a hardware exception whose instruction lies in
// the routine resumes at its failure exit (or its byte-by-byte part). The
// handler is process-wide and runs on the faulting thread, so it guards every
// thread. The call routine of guarded_call_x86_64.hpp records its stack
// pointer in a frame that the thread publishes in a TLS slot while the call
// runs; the same handler sends any hardware exception on that thread back to
// the routine's fault exit. Exceptions anywhere else are left to the handlers
// after it.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/guarded_call_x86_64.hpp"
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

// Windows x64 entry, as the body wants.
asm(".text\n"
    ".p2align 4\n"
    ".globl morvane_guarded_call\n"
    ".def morvane_guarded_call; .scl 2; .type 32; .endef\n"
    ".globl morvane_call_fault\n"
    "morvane_guarded_call:\n" MORVANE_GUARDED_CALL_BODY);

namespace platform {
namespace {

std::mutex guardLock;
void* guardHandle = nullptr;
std::atomic<bool> guardInstalled{false};
// TLS slot holding the frame of the guarded call the thread is inside (or
// null); TlsGetValue allocates nothing, so the handler may read it anywhere.
std::atomic<DWORD> callSlot{TLS_OUT_OF_INDEXES};

const detail::GuardedCallFrame* ActiveCall() {
  const DWORD slot = callSlot.load(std::memory_order_acquire);
  if (slot == TLS_OUT_OF_INDEXES) return nullptr;
  const DWORD lastError = GetLastError();  // TlsGetValue clears it; the faulting code may need it
  const auto* frame = static_cast<const detail::GuardedCallFrame*>(TlsGetValue(slot));
  SetLastError(lastError);
  return frame;
}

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
  if (resume != 0) {
    info->ContextRecord->Rip = resume;
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  if (const detail::GuardedCallFrame* call = ActiveCall(); call != nullptr && call->stack != 0) {
    info->ContextRecord->Rsp = call->stack;
    info->ContextRecord->Rip = detail::GuardedCallResumeAddress();
    info->ContextRecord->EFlags &= ~static_cast<DWORD>(detail::kDirectionFlag);
    return EXCEPTION_CONTINUE_EXECUTION;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

void InstallGuard() {
  if (guardInstalled.load(std::memory_order_acquire)) return;
  std::lock_guard lock(guardLock);
  if (callSlot.load() == TLS_OUT_OF_INDEXES) callSlot.store(TlsAlloc(), std::memory_order_release);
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

bool GuardedCall(std::uintptr_t function, std::uint64_t first, std::uint64_t second) {
  if (function == 0) return false;
  InstallGuard();
  const DWORD slot = callSlot.load(std::memory_order_acquire);
  if (!guardInstalled.load(std::memory_order_acquire) || slot == TLS_OUT_OF_INDEXES) return false;  // no guard, no call
  detail::GuardedCallFrame frame;
  void* outer = TlsGetValue(slot);
  if (!TlsSetValue(slot, &frame)) return false;
  const int returned = morvane_guarded_call(function, first, second, &frame.stack);
  TlsSetValue(slot, outer);
  return returned != 0;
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
