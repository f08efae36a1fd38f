#pragma once
// The call routine behind GuardedCall, shared by both platforms (x86-64 only).
//
//   morvane_guarded_call(function, first, second, frame)
//
// is entered with the Windows x64 calling convention on both platforms (GCC's
// ms_abi on Linux) and calls function(first, second) with that same
// convention, the one the game's code is written for: first in %rcx, second in
// %rdx, 32 bytes of shadow space, the stack 16-byte aligned at the call.
//
// Before the call it saves every register that convention preserves (%rbx,
// %rbp, %rdi, %rsi, %r12 to %r15, %xmm6 to %xmm15), the SSE and x87 control
// words, and stores its stack pointer in *frame. It returns 1 when the function
// returned by itself. Execution that arrives at morvane_call_fault with the
// stack pointer of the routine's body reloads the saved registers and returns
// 0, as if the function had returned at once.
//
// How a fault gets there differs. Linux: the signal handler finds the thread's
// frame record and resumes there. Windows: the routine is a proper function of
// the platform's exception model: its prologue is described by unwind data
// (MORVANE_UNWIND directives, empty elsewhere) and it names an exception
// handler, which the system calls only for exceptions that no frame of the
// called code handled, and which unwinds those frames to morvane_call_fault.
//
// Stack after the prologue: [0, 32) shadow space, [32, 192) %xmm6 to %xmm15,
// 192 MXCSR, 196 x87 control word, then the eight pushed registers.
#include <cstdint>

#include "platform/guarded_copy_x86_64.hpp"

#if defined(_WIN32)
#define MORVANE_UNWIND(directive) "    " directive "\n"
#else
#define MORVANE_UNWIND(directive)
#endif

#define MORVANE_GUARDED_CALL_BODY                                    \
  "    push %rbp\n" MORVANE_UNWIND(".seh_pushreg %rbp")              \
  "    push %rbx\n" MORVANE_UNWIND(".seh_pushreg %rbx")              \
  "    push %rdi\n" MORVANE_UNWIND(".seh_pushreg %rdi")              \
  "    push %rsi\n" MORVANE_UNWIND(".seh_pushreg %rsi")              \
  "    push %r12\n" MORVANE_UNWIND(".seh_pushreg %r12")              \
  "    push %r13\n" MORVANE_UNWIND(".seh_pushreg %r13")              \
  "    push %r14\n" MORVANE_UNWIND(".seh_pushreg %r14")              \
  "    push %r15\n" MORVANE_UNWIND(".seh_pushreg %r15")              \
  "    sub $200, %rsp\n" MORVANE_UNWIND(".seh_stackalloc 200")       \
  "    movaps %xmm6, 32(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm6, 32")    \
  "    movaps %xmm7, 48(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm7, 48")    \
  "    movaps %xmm8, 64(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm8, 64")    \
  "    movaps %xmm9, 80(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm9, 80")    \
  "    movaps %xmm10, 96(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm10, 96")  \
  "    movaps %xmm11, 112(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm11, 112") \
  "    movaps %xmm12, 128(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm12, 128") \
  "    movaps %xmm13, 144(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm13, 144") \
  "    movaps %xmm14, 160(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm14, 160") \
  "    movaps %xmm15, 176(%rsp)\n" MORVANE_UNWIND(".seh_savexmm %xmm15, 176") \
  MORVANE_UNWIND(".seh_endprologue")                                 \
  "    stmxcsr 192(%rsp)\n"                                          \
  "    fnstcw 196(%rsp)\n"                                           \
  "    mov %rsp, (%r9)\n"                                            \
  "    mov %rcx, %rax\n"                                             \
  "    mov %rdx, %rcx\n"                                             \
  "    mov %r8, %rdx\n"                                              \
  "    cld\n"                                                        \
  "    call *%rax\n"                                                 \
  "    mov $1, %eax\n"                                               \
  "    jmp morvane_call_restore\n"                                   \
  "morvane_call_fault:\n"                                            \
  "    cld\n"                                                        \
  "    xor %eax, %eax\n"                                             \
  "morvane_call_restore:\n"                                          \
  "    ldmxcsr 192(%rsp)\n"                                          \
  "    fldcw 196(%rsp)\n"                                            \
  "    movaps 32(%rsp), %xmm6\n"                                     \
  "    movaps 48(%rsp), %xmm7\n"                                     \
  "    movaps 64(%rsp), %xmm8\n"                                     \
  "    movaps 80(%rsp), %xmm9\n"                                     \
  "    movaps 96(%rsp), %xmm10\n"                                    \
  "    movaps 112(%rsp), %xmm11\n"                                   \
  "    movaps 128(%rsp), %xmm12\n"                                   \
  "    movaps 144(%rsp), %xmm13\n"                                   \
  "    movaps 160(%rsp), %xmm14\n"                                   \
  "    movaps 176(%rsp), %xmm15\n"                                   \
  "    add $200, %rsp\n"                                             \
  "    pop %r15\n"                                                   \
  "    pop %r14\n"                                                   \
  "    pop %r13\n"                                                   \
  "    pop %r12\n"                                                   \
  "    pop %rsi\n"                                                   \
  "    pop %rdi\n"                                                   \
  "    pop %rbx\n"                                                   \
  "    pop %rbp\n"                                                   \
  "    ret\n"

extern "C" {
MORVANE_ASM_HIDDEN __attribute__((ms_abi)) int morvane_guarded_call(std::uintptr_t function, std::uint64_t first,
                                                                     std::uint64_t second, std::uintptr_t* frame);
MORVANE_ASM_HIDDEN extern const char morvane_call_fault[];
}

namespace platform::detail {

// The stack pointer a faulting guarded call resumes with; 0 while the call has
// not begun.
struct GuardedCallFrame {
  std::uintptr_t stack = 0;
};

inline std::uintptr_t GuardedCallResumeAddress() { return reinterpret_cast<std::uintptr_t>(morvane_call_fault); }

// The direction flag of RFLAGS, clear on every function entry in both conventions.
inline constexpr std::uint64_t kDirectionFlag = 0x400;

}  // namespace platform::detail
