// The windows game's parts for CreateNpc's misbehaviours: debug output through
// the system, and a fault that the game's own exception handler recovers from.
#include "testbed/win32/npc_misbehaviour_win32.hpp"

#include <windows.h>

extern "C" {
EXCEPTION_DISPOSITION morvane_game_fault_filter(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                void* dispatch);
bool morvane_game_handled_fault();
extern const char morvane_game_fault_at[];
extern const char morvane_game_fault_recovered[];
}

// A function of the game with an exception handler of its own: it reads the
// unmapped first page; its handler moves it on to the recovery, and it returns
// true. (It returns false only if the read did not fault.)
asm(".text\n"
    ".p2align 4\n"
    ".globl morvane_game_handled_fault\n"
    ".globl morvane_game_fault_at\n"
    ".globl morvane_game_fault_recovered\n"
    ".def morvane_game_handled_fault; .scl 2; .type 32; .endef\n"
    ".seh_proc morvane_game_handled_fault\n"
    "morvane_game_handled_fault:\n"
    "    sub $40, %rsp\n"
    "    .seh_stackalloc 40\n"
    "    .seh_endprologue\n"
    "    .seh_handler morvane_game_fault_filter, @except\n"
    "morvane_game_fault_at:\n"
    "    movl 0x10, %eax\n"
    "    xor %eax, %eax\n"
    "    jmp 1f\n"
    "morvane_game_fault_recovered:\n"
    "    mov $1, %eax\n"
    "1:  add $40, %rsp\n"
    "    ret\n"
    ".seh_endproc\n");

extern "C" EXCEPTION_DISPOSITION morvane_game_fault_filter(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                           void* dispatch) {
  (void)frame;
  (void)dispatch;
  if ((record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) != 0) return ExceptionContinueSearch;
  if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
      context->Rip != reinterpret_cast<DWORD64>(morvane_game_fault_at)) {
    return ExceptionContinueSearch;
  }
  context->Rip = reinterpret_cast<DWORD64>(morvane_game_fault_recovered);
  return ExceptionContinueExecution;
}

namespace testbed {
namespace {

void DebugPrint(const char* text) { OutputDebugStringA(text); }

}  // namespace

NpcMisbehaviourParts WindowsNpcMisbehaviourParts() {
  NpcMisbehaviourParts parts;
  parts.debugPrint = DebugPrint;
  parts.handledFault = morvane_game_handled_fault;
  parts.canThrow = true;
  return parts;
}

}  // namespace testbed
