#pragma once
// The copy routine behind GuardedCopy, shared by both platforms (x86-64 only).
//
// It is written in assembly so that the fault handler knows exactly which
// instructions may fault and what every register holds when they do:
//
//   fast part  [morvane_copy_fast_begin, morvane_copy_fast_end): one access of
//              1, 2, 4 or 8 bytes, or 8-byte chunks. A fault here resumes at
//              morvane_copy_slow_begin with the registers as they were, so the
//              copy goes on byte by byte from the chunk that faulted.
//   slow part  [morvane_copy_slow_begin, morvane_copy_slow_end): byte by byte. A
//              fault here resumes at morvane_copy_fail, which returns 0.
//
// Body registers: %rcx destination, %rdx source, %r8 length (not 0). Only %rax,
// %rcx, %rdx and %r8 are touched and the stack is not used, so the routine is a
// leaf under both calling conventions. Returns 1 in %eax when all was copied.
#include <cstddef>
#include <cstdint>

#define MORVANE_GUARDED_COPY_BODY              \
  "    cmp $8, %r8\n"                          \
  "    jne 1f\n"                               \
  "morvane_copy_fast_begin:\n"                 \
  "    mov (%rdx), %rax\n"                     \
  "    mov %rax, (%rcx)\n"                     \
  "    jmp morvane_copy_done\n"                \
  "1:  cmp $4, %r8\n"                          \
  "    jne 2f\n"                               \
  "    mov (%rdx), %eax\n"                     \
  "    mov %eax, (%rcx)\n"                     \
  "    jmp morvane_copy_done\n"                \
  "2:  cmp $2, %r8\n"                          \
  "    jne 3f\n"                               \
  "    movw (%rdx), %ax\n"                     \
  "    movw %ax, (%rcx)\n"                     \
  "    jmp morvane_copy_done\n"                \
  "3:  cmp $1, %r8\n"                          \
  "    jne 4f\n"                               \
  "    movb (%rdx), %al\n"                     \
  "    movb %al, (%rcx)\n"                     \
  "    jmp morvane_copy_done\n"                \
  "4:  cmp $8, %r8\n"                          \
  "    jb morvane_copy_slow_begin\n"           \
  "    mov (%rdx), %rax\n"                     \
  "    mov %rax, (%rcx)\n"                     \
  "    add $8, %rdx\n"                         \
  "    add $8, %rcx\n"                         \
  "    sub $8, %r8\n"                          \
  "    jmp 4b\n"                               \
  "morvane_copy_fast_end:\n"                   \
  "morvane_copy_slow_begin:\n"                 \
  "    test %r8, %r8\n"                        \
  "    jz morvane_copy_done\n"                 \
  "    movb (%rdx), %al\n"                     \
  "    movb %al, (%rcx)\n"                     \
  "    inc %rdx\n"                             \
  "    inc %rcx\n"                             \
  "    dec %r8\n"                              \
  "    jmp morvane_copy_slow_begin\n"          \
  "morvane_copy_slow_end:\n"                   \
  "morvane_copy_done:\n"                       \
  "    mov $1, %eax\n"                         \
  "    ret\n"                                  \
  "morvane_copy_fail:\n"                       \
  "    xor %eax, %eax\n"                       \
  "    ret\n"

#if defined(__ELF__)
#define MORVANE_ASM_HIDDEN __attribute__((visibility("hidden")))
#else
#define MORVANE_ASM_HIDDEN
#endif

extern "C" {
MORVANE_ASM_HIDDEN int morvane_guarded_copy(void* destination, const void* source, std::size_t length);
// Each platform's assembly makes these labels global (and hidden, where that exists).
MORVANE_ASM_HIDDEN extern const char morvane_copy_fast_begin[];
MORVANE_ASM_HIDDEN extern const char morvane_copy_fast_end[];
MORVANE_ASM_HIDDEN extern const char morvane_copy_slow_begin[];
MORVANE_ASM_HIDDEN extern const char morvane_copy_slow_end[];
MORVANE_ASM_HIDDEN extern const char morvane_copy_fail[];
}

namespace platform::detail {

// Where a fault at pc inside the copy routine resumes; 0 when pc is not ours.
// retry: a fault in the fast part goes on byte by byte; without it (a fault that
// would not repeat, such as a guard page's) the copy fails at once.
inline std::uintptr_t GuardedCopyResumeAddress(std::uintptr_t pc, bool retry = true) {
  auto at = [](const char* label) { return reinterpret_cast<std::uintptr_t>(label); };
  if (pc >= at(morvane_copy_fast_begin) && pc < at(morvane_copy_fast_end)) {
    return at(retry ? morvane_copy_slow_begin : morvane_copy_fail);
  }
  if (pc >= at(morvane_copy_slow_begin) && pc < at(morvane_copy_slow_end)) return at(morvane_copy_fail);
  return 0;
}

}  // namespace platform::detail
