// Guarded copies and calls, regions and the main module on Linux.
//
// The copy routine is the shared assembly of guarded_copy_x86_64.hpp; a SIGSEGV
// and SIGBUS handler moves a fault inside it to its failure exit. The call
// routine of guarded_call_x86_64.hpp records its stack pointer in a frame that
// the thread publishes while the call runs; the same handler (also for SIGILL
// and SIGFPE) sends any fault on that thread back to the routine's fault exit.
// Faults anywhere else go on to the handler that was there before (or end the
// process as they would have). Regions come from the process's real memory map.
#include <fcntl.h>
#include <signal.h>
#include <ucontext.h>
#include <sys/mman.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>

#include "platform/guarded_call_x86_64.hpp"
#include "platform/guarded_copy_x86_64.hpp"
#include "platform/process_memory.hpp"
#include "platform/posix/standin_state.hpp"

#if !defined(__x86_64__)
#error "the guarded copy is written for x86-64"
#endif

// System V entry: %rdi destination, %rsi source, %rdx length.
asm(".text\n"
    ".p2align 4\n"
    ".globl morvane_guarded_copy\n"
    ".hidden morvane_guarded_copy\n"
    ".type morvane_guarded_copy, @function\n"
    ".globl morvane_copy_fast_begin\n"
    ".hidden morvane_copy_fast_begin\n"
    ".globl morvane_copy_fast_end\n"
    ".hidden morvane_copy_fast_end\n"
    ".globl morvane_copy_slow_begin\n"
    ".hidden morvane_copy_slow_begin\n"
    ".globl morvane_copy_slow_end\n"
    ".hidden morvane_copy_slow_end\n"
    ".globl morvane_copy_fail\n"
    ".hidden morvane_copy_fail\n"
    "morvane_guarded_copy:\n"
    "    mov %rdx, %r8\n"
    "    mov %rsi, %rdx\n"
    "    mov %rdi, %rcx\n" MORVANE_GUARDED_COPY_BODY
    ".size morvane_guarded_copy, .-morvane_guarded_copy\n");

// Entered with the Windows x64 convention (ms_abi), as the body wants.
asm(".text\n"
    ".p2align 4\n"
    ".globl morvane_guarded_call\n"
    ".hidden morvane_guarded_call\n"
    ".type morvane_guarded_call, @function\n"
    ".globl morvane_call_fault\n"
    ".hidden morvane_call_fault\n"
    "morvane_guarded_call:\n" MORVANE_GUARDED_CALL_BODY
    ".size morvane_guarded_call, .-morvane_guarded_call\n");

namespace platform {
namespace {

// The signals a fault can raise, with the handlers that were there before ours.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
struct sigaction previousHandlers[std::size(kFaultSignals)] = {};

// The frame of the guarded call this thread is inside, or null. Initial-exec:
// the handler reads it without any allocation.
thread_local detail::GuardedCallFrame* activeCall __attribute__((tls_model("initial-exec"))) = nullptr;

struct sigaction& PreviousHandler(int signal) {
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) {
    if (kFaultSignals[i] == signal) return previousHandlers[i];
  }
  return previousHandlers[0];
}

// The default action of the fault signals: the process ends with the signal.
[[noreturn]] void EndWithSignal(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the signal could not end it
}

// A signal that is not ours goes to the handler that was there before, as the
// system would have delivered it: with that handler's own mask blocked (and the
// signal itself, unless it asked not to), in its own form (with or without
// SA_SIGINFO). Without such a handler (SIG_DFL, or SIG_IGN, which a fault
// cannot honour) the process ends with the signal at once: returning would
// re-run a faulting instruction, and a signal sent by another process would be
// lost.
void HandOver(int signal, siginfo_t* info, void* context) {
  const struct sigaction previous = PreviousHandler(signal);
  const bool withInfo = (previous.sa_flags & SA_SIGINFO) != 0;
  if ((withInfo && previous.sa_sigaction == nullptr) ||
      (!withInfo && (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN))) {
    EndWithSignal(signal);
  }
  if ((previous.sa_flags & SA_RESETHAND) != 0) {
    // A one-shot handler: later signals get the default action.
    struct sigaction& stored = PreviousHandler(signal);
    stored.sa_flags = 0;
    stored.sa_handler = SIG_DFL;
  }
  sigset_t mask = previous.sa_mask;
  if ((previous.sa_flags & SA_NODEFER) == 0) sigaddset(&mask, signal);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &mask, &old);
  if (withInfo) {
    previous.sa_sigaction(signal, info, context);
  } else {
    previous.sa_handler(signal);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void OnFault(int signal, siginfo_t* info, void* context) {
  auto* uc = static_cast<ucontext_t*>(context);
  auto pc = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  if (std::uintptr_t resume = detail::GuardedCopyResumeAddress(pc)) {
    uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(resume);
    return;
  }
  if (const detail::GuardedCallFrame* call = activeCall; call != nullptr && call->stack != 0) {
    uc->uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(call->stack);
    uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(detail::GuardedCallResumeAddress());
    uc->uc_mcontext.gregs[REG_EFL] &= ~static_cast<greg_t>(detail::kDirectionFlag);
    return;
  }
  HandOver(signal, info, context);
}

bool InstallFaultHandler() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < std::size(kFaultSignals); ++i) sigaction(kFaultSignals[i], &action, &previousHandlers[i]);
  return true;
}

void EnsureFaultHandler() {
  static const bool installed = InstallFaultHandler();
  (void)installed;
}

// Linux permissions to Windows protection numbers.
std::uint32_t ProtectionOf(bool read, bool write, bool execute) {
  if (execute) {
    if (write) return kPageExecuteReadWrite;
    return read ? kPageExecuteRead : kPageExecute;
  }
  if (write) return kPageReadWrite;
  return read ? kPageReadOnly : kPageNoAccess;
}

std::string ReadMaps() {
  std::string text;
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  return text;
}

// Top of the ordinary user address space; nothing above it is ours to query.
constexpr std::uintptr_t kUserSpaceEnd = std::uintptr_t{1} << 47;
constexpr std::uintptr_t kPageSize = 4096;

}  // namespace

bool GuardedCopy(void* destination, const void* source, std::size_t length) {
  EnsureFaultHandler();
  if (length == 0) return true;
  return morvane_guarded_copy(destination, source, length) != 0;
}

bool GuardedCall(std::uintptr_t function, std::uint64_t first, std::uint64_t second) {
  if (function == 0) return false;
  EnsureFaultHandler();
  detail::GuardedCallFrame frame;
  detail::GuardedCallFrame* outer = activeCall;
  activeCall = &frame;
  const int returned = morvane_guarded_call(function, first, second, &frame.stack);
  activeCall = outer;
  return returned != 0;
}

bool QueryMemoryRegion(std::uintptr_t address, MemoryRegion& region) {
  if (address >= kUserSpaceEnd) return false;
  std::string maps = ReadMaps();
  if (maps.empty()) return false;
  std::uintptr_t page = address & ~(kPageSize - 1);
  std::uintptr_t freeEnd = kUserSpaceEnd;
  const char* p = maps.c_str();
  while (*p != '\0') {
    char* next = nullptr;
    std::uintptr_t start = std::strtoull(p, &next, 16);
    if (next == p || *next != '-') return false;
    p = next + 1;
    std::uintptr_t end = std::strtoull(p, &next, 16);
    if (next == p || *next != ' ') return false;
    p = next + 1;
    bool read = p[0] == 'r', write = p[1] == 'w', execute = p[2] == 'x';
    while (*p != '\0' && *p != '\n') ++p;
    if (*p == '\n') ++p;
    if (end <= address) continue;
    if (start <= address) {
      region = MemoryRegion{start, end - start, kMemCommit, ProtectionOf(read, write, execute)};
      return true;
    }
    freeEnd = start;
    break;
  }
  region = MemoryRegion{page, freeEnd - page, kMemFree, kPageNoAccess};
  return true;
}

std::uintptr_t MainModuleBase() { return standin::State().MainModule(); }

namespace {

int PosixProtection(std::uint32_t protect) {
  int prot = 0;
  if (protect & (kPageReadOnly | kPageReadWrite | kPageWriteCopy | kPageExecuteRead | kPageExecuteReadWrite |
                 kPageExecuteWriteCopy)) {
    prot |= PROT_READ;
  }
  if (protect & (kPageReadWrite | kPageWriteCopy | kPageExecuteReadWrite | kPageExecuteWriteCopy)) prot |= PROT_WRITE;
  if (protect & kPageAnyExecute) prot |= PROT_EXEC;
  return prot;
}

void PageSpan(void* address, std::size_t size, std::uintptr_t& start, std::size_t& length) {
  auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  auto begin = reinterpret_cast<std::uintptr_t>(address);
  start = begin & ~(page - 1);
  length = ((begin + size + page - 1) & ~(page - 1)) - start;
}

}  // namespace

bool MakeWritable(void* address, std::size_t size, std::uint32_t& previous) {
  MemoryRegion region;
  if (!QueryMemoryRegion(reinterpret_cast<std::uintptr_t>(address), region) || region.state != kMemCommit) {
    return false;
  }
  std::uintptr_t start = 0;
  std::size_t length = 0;
  PageSpan(address, size, start, length);
  // A page that holds code too keeps running it while we write.
  const int exec = (region.protect & kPageAnyExecute) != 0 ? PROT_EXEC : 0;
  if (mprotect(reinterpret_cast<void*>(start), length, PROT_READ | PROT_WRITE | exec) != 0) return false;
  previous = region.protect;
  return true;
}

void RestoreProtection(void* address, std::size_t size, std::uint32_t previous) {
  std::uintptr_t start = 0;
  std::size_t length = 0;
  PageSpan(address, size, start, length);
  mprotect(reinterpret_cast<void*>(start), length, PosixProtection(previous));
}

void ReleaseMemoryGuard() {}

}  // namespace platform
