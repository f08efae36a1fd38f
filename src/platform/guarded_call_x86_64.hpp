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
// words, and stores its stack pointer in *frame. When anything faults on the
// thread during the call, the platform's fault handler finds the thread's
// frame record and resumes at morvane_call_fault with that stack pointer: the
// saved registers are reloaded and the routine returns 0, as if the function
// had returned at once. It returns 1 when the function returned by itself.
//
// Stack after the prologue: [0, 32) shadow space, [32, 192) %xmm6 to %xmm15,
// 192 MXCSR, 196 x87 control word, then the eight pushed registers.
#include <cstdint>

#include "platform/guarded_copy_x86_64.hpp"

#define MORVANE_GUARDED_CALL_BODY      \
  "    push %rbp\n"                    \
  "    push %rbx\n"                    \
  "    push %rdi\n"                    \
  "    push %rsi\n"                    \
  "    push %r12\n"                    \
  "    push %r13\n"                    \
  "    push %r14\n"                    \
  "    push %r15\n"                    \
  "    sub $200, %rsp\n"               \
  "    movaps %xmm6, 32(%rsp)\n"       \
  "    movaps %xmm7, 48(%rsp)\n"       \
  "    movaps %xmm8, 64(%rsp)\n"       \
  "    movaps %xmm9, 80(%rsp)\n"       \
  "    movaps %xmm10, 96(%rsp)\n"      \
  "    movaps %xmm11, 112(%rsp)\n"     \
  "    movaps %xmm12, 128(%rsp)\n"     \
  "    movaps %xmm13, 144(%rsp)\n"     \
  "    movaps %xmm14, 160(%rsp)\n"     \
  "    movaps %xmm15, 176(%rsp)\n"     \
  "    stmxcsr 192(%rsp)\n"            \
  "    fnstcw 196(%rsp)\n"             \
  "    mov %rsp, (%r9)\n"              \
  "    mov %rcx, %rax\n"               \
  "    mov %rdx, %rcx\n"               \
  "    mov %r8, %rdx\n"                \
  "    cld\n"                          \
  "    call *%rax\n"                   \
  "    mov $1, %eax\n"                 \
  "    jmp morvane_call_restore\n"     \
  "morvane_call_fault:\n"              \
  "    xor %eax, %eax\n"               \
  "morvane_call_restore:\n"            \
  "    ldmxcsr 192(%rsp)\n"            \
  "    fldcw 196(%rsp)\n"              \
  "    movaps 32(%rsp), %xmm6\n"       \
  "    movaps 48(%rsp), %xmm7\n"       \
  "    movaps 64(%rsp), %xmm8\n"       \
  "    movaps 80(%rsp), %xmm9\n"       \
  "    movaps 96(%rsp), %xmm10\n"      \
  "    movaps 112(%rsp), %xmm11\n"     \
  "    movaps 128(%rsp), %xmm12\n"     \
  "    movaps 144(%rsp), %xmm13\n"     \
  "    movaps 160(%rsp), %xmm14\n"     \
  "    movaps 176(%rsp), %xmm15\n"     \
  "    add $200, %rsp\n"               \
  "    pop %r15\n"                     \
  "    pop %r14\n"                     \
  "    pop %r13\n"                     \
  "    pop %r12\n"                     \
  "    pop %rsi\n"                     \
  "    pop %rdi\n"                     \
  "    pop %rbx\n"                     \
  "    pop %rbp\n"                     \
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
