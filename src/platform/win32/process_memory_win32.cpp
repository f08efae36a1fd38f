// Guarded copies and calls, regions and the main module on Windows.
//
// The two guards use different mechanisms, each the one that fits:
//
// Copies: a vectored exception handler, first in the process's chain, resumes
// a hardware exception whose instruction lies in the shared copy routine of
// guarded_copy_x86_64.hpp at its failure exit (or its byte-by-byte part). The
// faulting instruction is always one of ours, in a leaf routine that holds no
// resources, so nothing needs unwinding and nobody else has a claim on it.
//
// Calls into the game's code: frame-based. The call routine of
// guarded_call_x86_64.hpp carries unwind data and names OnCallException as its
// handler, so the system dispatches an exception raised in the game's code to
// the game's own frames first (its __try/__except blocks, its C++ catch
// clauses, the handler that OutputDebugString raises its message under). What
// none of them handles reaches OnCallException, which unwinds the game's frames
// (their termination handlers and destructors run and release what they hold)
// to the routine's failure exit: the call returns false. Any exception counts,
// C++ exceptions included; breakpoints and single steps are a debugger's and go
// on to it.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/guarded_call_x86_64.hpp"
#include "platform/guarded_copy_x86_64.hpp"
#include "platform/process_memory.hpp"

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

extern "C" EXCEPTION_DISPOSITION morvane_call_exception(EXCEPTION_RECORD* record, void* establisherFrame,
                                                       CONTEXT* context, DISPATCHER_CONTEXT* dispatch);

// Windows x64 entry, as the body wants; a function of the platform's exception
// model with morvane_call_exception as its exception handler.
asm(".text\n"
    ".p2align 4\n"
    ".globl morvane_guarded_call\n"
    ".def morvane_guarded_call; .scl 2; .type 32; .endef\n"
    ".globl morvane_call_fault\n"
    ".seh_proc morvane_guarded_call\n"
    "morvane_guarded_call:\n" MORVANE_GUARDED_CALL_BODY
    "    .seh_handler morvane_call_exception, @except\n"
    ".seh_endproc\n");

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

LONG CALLBACK OnCopyException(EXCEPTION_POINTERS* info) {
  if (info == nullptr || info->ContextRecord == nullptr || info->ExceptionRecord == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (!IsHardwareFault(code)) return EXCEPTION_CONTINUE_SEARCH;
  // Touching a guard page clears its guard bit: a byte-by-byte retry would then
  // read it, so such a copy fails at once (the whole chunk that met it uncopied).
  const bool retry = code != STATUS_GUARD_PAGE_VIOLATION;
  const std::uintptr_t resume =
      detail::GuardedCopyResumeAddress(static_cast<std::uintptr_t>(info->ContextRecord->Rip), retry);
  if (resume == 0) return EXCEPTION_CONTINUE_SEARCH;
  if (!retry && info->ExceptionRecord->NumberParameters >= 2) {
    // The page was someone's guard (a thread's stack, the game's own watch):
    // it is put back as it was, so that our look leaves no trace.
    void* at = reinterpret_cast<void*>(info->ExceptionRecord->ExceptionInformation[1]);
    MEMORY_BASIC_INFORMATION page{};
    if (VirtualQuery(at, &page, sizeof page) != 0 && page.State == MEM_COMMIT && (page.Protect & PAGE_GUARD) == 0) {
      DWORD old = 0;
      VirtualProtect(at, 1, page.Protect | PAGE_GUARD, &old);
    }
  }
  info->ContextRecord->Rip = resume;
  return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallGuard() {
  if (guardInstalled.load(std::memory_order_acquire)) return;
  std::lock_guard lock(guardLock);
  if (guardHandle == nullptr) guardHandle = AddVectoredExceptionHandler(1, OnCopyException);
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
  std::uintptr_t frame = 0;
  return morvane_guarded_call(function, first, second, &frame) != 0;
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
  // A page that holds code too keeps running it while we write.
  MEMORY_BASIC_INFORMATION page{};
  if (VirtualQuery(address, &page, sizeof page) == 0) return false;
  const DWORD writable = (page.Protect & kPageAnyExecute) != 0 ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
  DWORD old = 0;
  if (!VirtualProtect(address, size, writable, &old)) return false;
  previous = old;
  return true;
}

void RestoreProtection(void* address, std::size_t size, std::uint32_t previous) {
  DWORD ignored = 0;
  VirtualProtect(address, size, previous, &ignored);
}

}  // namespace platform

// The exception code of a MinGW-built module's C++ throw ("GCC", user-defined).
constexpr DWORD kGccThrow = 0x20474343;

// The exception handler of morvane_guarded_call's frame. The system calls it
// while it looks for a handler, after every frame of the called code has
// declined the exception (never during an unwind: the routine asks for no
// termination handler).
extern "C" EXCEPTION_DISPOSITION morvane_call_exception(EXCEPTION_RECORD* record, void* establisherFrame,
                                                       CONTEXT* context, DISPATCHER_CONTEXT* dispatch) {
  (void)context;
  if (record == nullptr || dispatch == nullptr) return ExceptionContinueSearch;
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
  if (record->ExceptionCode == EXCEPTION_BREAKPOINT || record->ExceptionCode == EXCEPTION_SINGLE_STEP) {
    return ExceptionContinueSearch;
  }
  if (record->ExceptionCode == kGccThrow && record->NumberParameters >= 1 && record->ExceptionInformation[0] != 0) {
    // A C++ exception of a MinGW-built module. Its runtime runs each frame's
    // cleanups from a landing pad that then resumes the unwind towards the
    // target its own search found, which it keeps in the exception object
    // (words 3 to 5: target frame, target address, a register). None of its
    // frames caught it, so none is recorded: ours is the target.
    const ULONG_PTR target[3] = {reinterpret_cast<ULONG_PTR>(establisherFrame),
                                 reinterpret_cast<ULONG_PTR>(morvane_call_fault), 0};
    auto* object = reinterpret_cast<ULONG_PTR*>(record->ExceptionInformation[0]);
    if (!platform::GuardedCopy(object + 3, target, sizeof target)) return ExceptionContinueSearch;
  }
  // Unwinds every frame above ours (running their termination handlers and
  // destructors) and goes on at the failure exit with the stack pointer of the
  // routine's body, which is the frame's establisher address. Does not return.
  CONTEXT scratch{};
  RtlUnwindEx(establisherFrame, const_cast<char*>(morvane_call_fault), record, nullptr, &scratch,
              dispatch->HistoryTable);
  return ExceptionContinueSearch;
}
