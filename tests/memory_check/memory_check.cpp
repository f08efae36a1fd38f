// morvane-memory-check: the guarded copy in a process of its own, against
// memory that cannot be read or written, the guarded call into code that
// faults, and the signature scan over code that another thread keeps making
// unreadable. Built for both targets; the end-to-end tests run the windows
// build under Wine. Prints one line
// per check ("ok NAME" or "FAIL NAME") and exits with the number of failures.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "game/guarded_memory.hpp"
#include "game/signature_scan.hpp"
#include "platform/process_memory.hpp"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using game::Address;

constexpr std::size_t kPage = 4096;
int failures = 0;

void Check(bool ok, const char* name) {
  std::printf("%s %s\n", ok ? "ok" : "FAIL", name);
  if (!ok) ++failures;
}

enum class Access { ReadWrite, ReadOnly, None, Guard };

// Pages with their own protections; nothing is freed before the end.
std::uint8_t* MapPages(std::size_t count) {
#if defined(_WIN32)
  return static_cast<std::uint8_t*>(VirtualAlloc(nullptr, count * kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
#else
  void* p = mmap(nullptr, count * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
#endif
}

bool Protect(std::uint8_t* page, Access access) {
#if defined(_WIN32)
  DWORD protection = PAGE_READWRITE;
  if (access == Access::ReadOnly) protection = PAGE_READONLY;
  if (access == Access::None) protection = PAGE_NOACCESS;
  if (access == Access::Guard) protection = PAGE_READWRITE | PAGE_GUARD;
  DWORD old = 0;
  return VirtualProtect(page, kPage, protection, &old) != 0;
#else
  int protection = PROT_READ | PROT_WRITE;
  if (access == Access::ReadOnly) protection = PROT_READ;
  if (access == Access::None || access == Access::Guard) protection = PROT_NONE;
  return mprotect(page, kPage, protection) == 0;
#endif
}

// Address of a page that is not mapped at all.
Address UnmappedPage() {
#if defined(_WIN32)
  void* p = VirtualAlloc(nullptr, kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  VirtualFree(p, 0, MEM_RELEASE);
  return reinterpret_cast<Address>(p);
#else
  void* p = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  munmap(p, kPage);
  return reinterpret_cast<Address>(p);
#endif
}

bool ReadFails(Address address, std::size_t length) {
  std::uint8_t buffer[64] = {};
  return !game::ReadMemory(address, buffer, length);
}

bool WriteFails(Address address, std::size_t length) {
  std::uint8_t buffer[64];
  std::memset(buffer, 0x5A, sizeof buffer);
  return !game::WriteMemory(address, buffer, length);
}

bool FailsEveryWay(Address address) {
  bool all = true;
  for (std::size_t length : {1u, 2u, 4u, 8u, 3u, 40u}) all = all && ReadFails(address, length) && WriteFails(address, length);
  return all;
}

// Machine code in an executable page of its own; 0 when it cannot be had.
std::uintptr_t ExecutableCode(const std::vector<std::uint8_t>& bytes) {
#if defined(_WIN32)
  void* p = VirtualAlloc(nullptr, kPage, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return 0;
  std::memcpy(p, bytes.data(), bytes.size());
  DWORD old = 0;
  if (!VirtualProtect(p, kPage, PAGE_EXECUTE_READ, &old)) return 0;
  FlushInstructionCache(GetCurrentProcess(), p, kPage);
#else
  void* p = mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return 0;
  std::memcpy(p, bytes.data(), bytes.size());
  if (mprotect(p, kPage, PROT_READ | PROT_EXEC) != 0) return 0;
#endif
  return reinterpret_cast<std::uintptr_t>(p);
}

// Fills every register a caller keeps (both conventions), the direction flag
// and the SSE control word with garbage, then reads address 0x10.
const std::vector<std::uint8_t> kClobberThenFault = {
    0x48, 0xBB, 1, 2, 3, 4, 5, 6, 7, 8,        // mov rbx, imm64
    0x48, 0xBD, 1, 2, 3, 4, 5, 6, 7, 8,        // mov rbp, imm64
    0x48, 0xBE, 1, 2, 3, 4, 5, 6, 7, 8,        // mov rsi, imm64
    0x48, 0xBF, 1, 2, 3, 4, 5, 6, 7, 8,        // mov rdi, imm64
    0x49, 0xBC, 1, 2, 3, 4, 5, 6, 7, 8,        // mov r12, imm64
    0x49, 0xBD, 1, 2, 3, 4, 5, 6, 7, 8,        // mov r13, imm64
    0x49, 0xBE, 1, 2, 3, 4, 5, 6, 7, 8,        // mov r14, imm64
    0x49, 0xBF, 1, 2, 3, 4, 5, 6, 7, 8,        // mov r15, imm64
    0x66, 0x0F, 0x76, 0xF6,                    // pcmpeqd xmm6, xmm6
    0x66, 0x0F, 0x76, 0xFF,                    // pcmpeqd xmm7, xmm7
    0x66, 0x45, 0x0F, 0x76, 0xFF,              // pcmpeqd xmm15, xmm15
    0x6A, 0x00, 0x0F, 0xAE, 0x14, 0x24,        // push 0; ldmxcsr [rsp]
    0xFD,                                      // std
    0x8B, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00,  // mov eax, [0x10]
    0xC3};

#if defined(_WIN32)
// Game code that holds a resource while what it calls throws: the resource
// goes back when the exception unwinds the frame.
std::atomic<int> released{0};
struct Held {
  ~Held() { released.fetch_add(1); }
};
__attribute__((noinline)) void Throws(int kind) {
  if (kind != 0) throw std::runtime_error("thrown by the game");
}
__attribute__((ms_abi, noinline)) std::uint64_t HoldsAndThrows(std::uint64_t kind, std::uint64_t) {
  Held held;
  Throws(static_cast<int>(kind));
  return 1;
}
#endif

void CheckGuardedCalls() {
  const std::uintptr_t returns = ExecutableCode({0x48, 0x89, 0xC8, 0xC3});  // mov rax, rcx; ret
  const std::uintptr_t faults = ExecutableCode({0x8B, 0x04, 0x25, 0x10, 0x00, 0x00, 0x00, 0xC3});
  const std::uintptr_t clobbers = ExecutableCode(kClobberThenFault);
  Check(returns != 0 && faults != 0 && clobbers != 0, "guarded call: code pages");
  Check(platform::GuardedCall(returns, 1, 1), "guarded call: a function that returns");
  Check(!platform::GuardedCall(faults, 0, 0), "guarded call: a fault in the called code ends the call");
  Check(!platform::GuardedCall(UnmappedPage(), 0, 0), "guarded call: a call into no memory ends the call");

  // Values the compiler keeps in the caller's registers across the calls.
  volatile std::uint64_t seed = 7;
  std::uint64_t a = seed, b = seed * 3, c = seed * 5, d = seed * 11, e = seed * 13;
  std::uint64_t wa = a, wb = b, wc = c, wd = d, we = e;
  double x = static_cast<double>(seed) / 3.0, y = x * 2.0, wx = x, wy = y;
  bool allFaulted = true;
  for (int i = 0; i < 4; ++i) {
    allFaulted = !platform::GuardedCall(clobbers, 0, 0) && allFaulted;
    a = a * 3 + 1, b ^= a, c += b, d -= c, e = e * 7 + d, x = x * 1.5 + 0.25, y = y * x;
    wa = wa * 3 + 1, wb ^= wa, wc += wb, wd -= wc, we = we * 7 + wd, wx = wx * 1.5 + 0.25, wy = wy * wx;
  }
  Check(allFaulted && a == wa && b == wb && c == wc && d == wd && e == we && x == wx && y == wy,
        "guarded call: the caller's registers survive a fault");
  char from[40], to[40] = {};
  std::memset(from, 0x3C, sizeof from);
  std::memmove(to, from, sizeof to);
  Check(std::memcmp(from, to, sizeof to) == 0, "guarded call: copies still run forward after a fault");

#if defined(_WIN32)
  // (Linux's guard is for faults only: C++ exceptions are not the game's there.)
  const auto holdsAndThrows = reinterpret_cast<std::uintptr_t>(&HoldsAndThrows);
  Check(!platform::GuardedCall(holdsAndThrows, 1, 0) && released.load() == 1 &&
            platform::GuardedCall(holdsAndThrows, 0, 0) && released.load() == 2,
        "guarded call: a C++ exception that leaves the call ends it, its frames unwound");
#endif

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        const bool fault = (i + t) % 2 == 0;
        if (platform::GuardedCall(fault ? faults : returns, 0, 0) == fault) wrong.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  Check(wrong.load() == 0, "guarded call: four threads faulting at once");
}

// Makes count pages code (readable and executable) or no-access.
bool ProtectCode(std::uint8_t* pages, std::size_t count, bool readable) {
#if defined(_WIN32)
  DWORD old = 0;
  return VirtualProtect(pages, count * kPage, readable ? PAGE_EXECUTE_READ : PAGE_NOACCESS, &old) != 0;
#else
  return mprotect(pages, count * kPage, readable ? PROT_READ | PROT_EXEC : PROT_NONE) == 0;
#endif
}

// The game (or its protection) flipping a code region to no-access and back
// while the bridge scans it: the scan never faults, and finds the signature
// whenever it could read the region.
void CheckScanUnderFlips() {
  constexpr std::size_t kPages = 64;
  std::uint8_t* code = MapPages(kPages);
  if (code == nullptr) {
    Check(false, "scan under flips: code pages");
    return;
  }
  std::memset(code, 0x90, kPages * kPage);
  static const std::uint8_t kPattern[] = {0x48, 0x8B, 0x05, 0x00, 0x00, 0x00, 0x00, 0x0F, 0xB6, 0x4D};
  const game::Signature signature{kPattern, "xxx????xxx"};
  const Address expected = reinterpret_cast<Address>(code + kPages * kPage - 32);
  std::memcpy(reinterpret_cast<void*>(expected), kPattern, sizeof kPattern);
  Check(ProtectCode(code, kPages, true), "scan under flips: code pages");
  const game::ModuleRange range{reinterpret_cast<Address>(code), kPages * kPage};

  std::atomic<bool> flipping{true};
  std::atomic<int> flips{0};
  std::thread flipper([&] {
    for (int i = 0; i < 3000; ++i) {
      ProtectCode(code, kPages, false);
      ProtectCode(code, kPages, true);
      flips.fetch_add(1);
    }
    flipping.store(false);
  });
  int scans = 0, found = 0, wrong = 0;
  while (flipping.load() || scans == 0) {
    const Address hit = game::ScanSignature(range, signature);
    ++scans;
    if (hit == expected) ++found;
    if (hit != 0 && hit != expected) ++wrong;
  }
  flipper.join();
  std::printf("info scan under flips: %d scans, %d found, %d flips\n", scans, found, flips.load());
  Check(wrong == 0 && game::ScanSignature(range, signature) == expected,
        "scan under flips: no fault, and the signature is found in readable code");
}

}  // namespace

int main() {
  std::uint8_t* pages = MapPages(6);
  if (pages == nullptr) {
    std::printf("FAIL map pages\n");
    return 1;
  }
  for (std::size_t i = 0; i < 6 * kPage; ++i) pages[i] = static_cast<std::uint8_t>(i * 13 + 5);
  std::uint8_t* readWrite = pages;
  std::uint8_t* readOnly = pages + kPage;
  std::uint8_t* none = pages + 2 * kPage;
  std::uint8_t* edge = pages + 3 * kPage;  // read-write, followed by the no-access page below
  std::uint8_t* edgeNone = pages + 4 * kPage;
  std::uint8_t* guard = pages + 5 * kPage;
  bool protectedOk = Protect(readOnly, Access::ReadOnly) && Protect(none, Access::None) &&
                     Protect(edgeNone, Access::None) && Protect(guard, Access::Guard);
  Check(protectedOk, "protections set");

  std::uint64_t value = 0;
  Check(game::ReadMemory(reinterpret_cast<Address>(readWrite + 8), &value, 8) &&
            std::memcmp(&value, readWrite + 8, 8) == 0,
        "read-write page: read");
  std::uint32_t four = 0xCAFEF00D;
  Check(game::WriteMemory(reinterpret_cast<Address>(readWrite + 12), &four, 4) &&
            std::memcmp(readWrite + 12, &four, 4) == 0,
        "read-write page: write");

  Check(FailsEveryWay(UnmappedPage()), "unmapped page: reads and writes fail");
  Check(FailsEveryWay(reinterpret_cast<Address>(none + 16)), "no-access page: reads and writes fail");
  Check(FailsEveryWay(0xFFFF800000001000ull), "kernel address: reads and writes fail");
  Check(FailsEveryWay(16), "first page: reads and writes fail");

  std::uint8_t before = readOnly[32];
  Check(game::ReadMemory(reinterpret_cast<Address>(readOnly + 32), &value, 8) &&
            std::memcmp(&value, readOnly + 32, 8) == 0,
        "read-only page: read");
  Check(WriteFails(reinterpret_cast<Address>(readOnly + 32), 8) && WriteFails(reinterpret_cast<Address>(readOnly + 32), 1) &&
            readOnly[32] == before,
        "read-only page: write fails and changes nothing");

  // A guard page faults once (a stack-guard page raises its own exception).
  Check(ReadFails(reinterpret_cast<Address>(guard + 8), 8), "guard page: first read fails");
  // ... and leaves the guard as it found it, for whoever set it.
  Check(ReadFails(reinterpret_cast<Address>(guard + 16), 8), "guard page: a second read fails too");
#if defined(_WIN32)
  platform::MemoryRegion guardRegion;
  Check(platform::QueryMemoryRegion(reinterpret_cast<std::uintptr_t>(guard), guardRegion) &&
            (guardRegion.protect & platform::kPageGuard) != 0,
        "guard page: still a guard page after the reads");
#endif

  // Making a page of code writable (an import table beside code) keeps it executable.
  std::uint8_t* code = MapPages(1);
  bool codeOk = code != nullptr;
#if defined(_WIN32)
  DWORD oldCode = 0;
  codeOk = codeOk && VirtualProtect(code, kPage, PAGE_EXECUTE_READ, &oldCode) != 0;
#else
  codeOk = codeOk && mprotect(code, kPage, PROT_READ | PROT_EXEC) == 0;
#endif
  std::uint32_t saved = 0;
  platform::MemoryRegion codeRegion;
  Check(codeOk && platform::MakeWritable(code + 8, 8, saved) && saved == platform::kPageExecuteRead &&
            platform::QueryMemoryRegion(reinterpret_cast<std::uintptr_t>(code), codeRegion) &&
            codeRegion.protect == platform::kPageExecuteReadWrite,
        "code page made writable: still executable");
  if (codeOk) platform::RestoreProtection(code + 8, 8, saved);
  Check(platform::QueryMemoryRegion(reinterpret_cast<std::uintptr_t>(code), codeRegion) &&
            codeRegion.protect == platform::kPageExecuteRead,
        "code page: its protection back");

  // A copy across the edge into the no-access page keeps the bytes before it.
  std::uint8_t partial[16] = {};
  Check(!game::ReadMemory(reinterpret_cast<Address>(edgeNone - 5), partial, sizeof partial) &&
            std::memcmp(partial, edgeNone - 5, 5) == 0 && partial[5] == 0,
        "copy faulting part-way: the 5 bytes before the fault are copied");
  std::uint8_t ones[16];
  std::memset(ones, 0x77, sizeof ones);
  Check(!game::WriteMemory(reinterpret_cast<Address>(edgeNone - 3), ones, sizeof ones) && edge[kPage - 1] == 0x77 &&
            edge[kPage - 3] == 0x77,
        "write faulting part-way: the 3 bytes before the fault are written");

  // Every thread is guarded, all at once.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        bool bad = (i + t) % 2 == 0;
        std::uint64_t v = 0;
        bool ok = game::ReadMemory(reinterpret_cast<Address>(bad ? none + 64 : readWrite + 64), &v, 8);
        if (ok == bad) wrong.fetch_add(1);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  Check(wrong.load() == 0, "four threads faulting at once");

  // Exceptions that are not faults inside the copy still reach their handlers.
  bool caught = false;
  try {
    throw std::runtime_error("thrown");
  } catch (const std::runtime_error&) {
    caught = true;
  }
  Check(caught, "C++ exceptions still caught");

  CheckGuardedCalls();
  CheckScanUnderFlips();

  // The cost of one 8-byte read.
  const int kReads = 2000000;
  auto start = std::chrono::steady_clock::now();
  std::uint64_t sum = 0;
  for (int i = 0; i < kReads; ++i) {
    std::uint64_t v = 0;
    if (game::ReadMemory(reinterpret_cast<Address>(readWrite + (i & 63) * 8), &v, 8)) sum += v;
  }
  double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kReads;
  std::printf("info guarded 8-byte read: %.1f ns (checksum %llu)\n", ns, static_cast<unsigned long long>(sum & 0xFF));

  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures;
}
