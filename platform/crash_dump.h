// platform/crash_dump.h
//
// The small dump file a crash leaves beside its report, for a developer with the same build: the
// crashing thread's registers, the bytes of its stack from the stack pointer upwards, and a copy
// of /proc/self/maps to place the addresses. Written with open/write only, from fixed buffers.
//
// Layout (little-endian): the 8 bytes "QFCRASH1", then records, each a 32-bit tag, 32 zero bits
// and a 64-bit length followed by that many bytes, ending with a record of tag 0 and length 0:
//   tag 1, registers: signal, si_code, thread id (32-bit each), 32 zero bits, the fault address
//          (64-bit), the register count (32-bit, 23 on x86-64), 32 zero bits, then the registers
//          in the order of the kernel's signal frame (r8-r15, rdi, rsi, rbp, rbx, rdx, rax, rcx,
//          rsp, rip, eflags, csgsfs, err, trapno, oldmask, cr2), 64-bit each.
//   tag 2, stack: the 64-bit address of the first byte, then the bytes (at most 64 KiB, up to the
//          end of the mapping).
//   tag 3, maps: the text of /proc/self/maps.
#pragma once

struct PlatformCrashContext;

constexpr unsigned kCrashDumpTagEnd = 0;
constexpr unsigned kCrashDumpTagRegisters = 1;
constexpr unsigned kCrashDumpTagStack = 2;
constexpr unsigned kCrashDumpTagMaps = 3;

// Writes the dump to the open file. Without a context (not inside a crash handler) the registers
// record is left out and the stack is the caller's. False when a write failed.
bool platform_write_crash_dump(int fd, const PlatformCrashContext* context);
