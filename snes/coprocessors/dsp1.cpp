// snes/coprocessors/dsp1.cpp
//
// The DSP-1's instruction-level core: the uPD77C25's four instruction types (OP, RT, JP, LD), its
// ALU with two flag sets, the 16 x 16 multiplier that runs after every instruction, the host
// port the S-CPU uses, the catch-up to the master clock (7,600,000 DSP cycles per 21,477,272
// master clocks, one cycle per instruction, remainder carried) and the save-state block.
// Without firmware the core never executes; the game then sees a DSP that never answers.
#include "snes/coprocessors/dsp1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "snes/saveload.h"

namespace {

constexpr uint64_t kMasterHz = 21477272;
constexpr uint64_t kDspHz = 7600000;

int s_timing_trace = -1;  // OSTRAVEIL_DSP1_TIMING_TRACE starts with "1"; read once
// Shared by every record in the process, so the guard message is printed at most once per run.
bool s_guard_reported = false;

bool timing_trace_on() {
  if (s_timing_trace < 0) {
    const char* v = env_text("OSTRAVEIL_DSP1_TIMING_TRACE");
    s_timing_trace = v && v[0] == '1' ? 1 : 0;
  }
  return s_timing_trace != 0;
}

// Clears registers, stack, flags and clock debt. Data RAM, both ROMs, firmware_loaded, hle_active
// and the counters are left alone, so a reset keeps a loaded firmware runnable.
void clear_core(Dsp1* d) {
  memset(d->stack, 0, sizeof d->stack);
  d->pc = d->rp = d->dp = 0;
  d->sp = d->spare = 0;
  d->si = d->so = d->k = d->l = d->m = d->n = d->a = d->b = d->tr = d->trb = d->dr = 0;
  d->p0 = d->p1 = d->ei = d->sic = d->soc = d->drc = d->dma = d->drs = 0;
  d->usf0 = d->usf1 = d->rqm = d->siak = d->soak = d->status_spare = 0;
  d->fa = Dsp1Flags{};
  d->fb = Dsp1Flags{};
  d->last_master_time = 0;
  d->remainder = 0;
  d->owed = 0;
}

inline uint16_t bus_source(Dsp1* d, int src) {
  switch (src) {
    case 0: return d->trb;
    case 1: return d->a;
    case 2: return d->b;
    case 3: return d->tr;
    case 4: return d->dp;
    case 5: return d->rp;
    case 6: return d->data_rom[d->rp & 0x3FF];
    // The saturation constant for an overflowed sum: 0x7FFF + 1 leaves 0x8000 with s1 set, and
    // this source then supplies 0x7FFF, the limit on the side where the true result lay.
    case 7: return d->fa.s1 ? 0x7FFF : 0x8000;
    // Reading DR through source 8 also raises RQM, which tells the host that the port wants the
    // next transfer. Source 9 reads the same register without that side effect.
    case 8: d->rqm = 1; return d->dr;
    case 9: return d->dr;
    case 10: return dsp1_sr(d);
    case 11: case 12: return d->si;
    case 13: return d->k;
    case 14: return d->l;
    default: return d->data_ram[d->dp & 0xFF];
  }
}

// DRS and RQM belong to the port handshake, so bits 12 and 15 of the written value are ignored.
// DRS is cleared when DRC was set before the write, so a switch to 16-bit transfers starts at the
// low byte.
inline void write_sr(Dsp1* d, uint16_t v) {
  const uint8_t drc_before = d->drc;
  d->p0 = v & 1;
  d->p1 = (v >> 1) & 1;
  d->ei = (v >> 7) & 1;
  d->sic = (v >> 8) & 1;
  d->soc = (v >> 9) & 1;
  d->drc = (v >> 10) & 1;
  d->dma = (v >> 11) & 1;
  d->usf0 = (v >> 13) & 1;
  d->usf1 = (v >> 14) & 1;
  if (drc_before) d->drs = 0;
}

inline void bus_destination(Dsp1* d, int dst, uint16_t v) {
  switch (dst) {
    case 0: break;
    case 1: d->a = v; break;
    case 2: d->b = v; break;
    case 3: d->tr = v; break;
    case 4: d->dp = v & 0xFF; break;
    case 5: d->rp = v & 0x3FF; break;
    case 6: d->dr = v; d->rqm = 1; break;
    case 7: write_sr(d, v); break;
    case 8: case 9: d->so = v; break;
    case 10: d->k = v; break;
    // Destinations 11 and 12 load both multiplier inputs in one instruction. The table side uses
    // RP or DP as it stands before dsp1_step adjusts the pointers.
    case 11: d->k = v; d->l = d->data_rom[d->rp & 0x3FF]; break;
    case 12: d->l = v; d->k = d->data_ram[(d->dp | 0x40) & 0xFF]; break;
    case 13: d->l = v; break;
    case 14: d->trb = v; break;
    default: d->data_ram[d->dp & 0xFF] = v; break;
  }
}

// Works on A with flags fa or on B with flags fb, as asl selects. dsp1_step skips the call for
// operation 0, so the default case below is operation 15, the byte swap.
void alu(Dsp1* d, int op, int psel, int asl, uint16_t idb) {
  uint16_t p;
  switch (psel) {
    case 0: p = d->data_ram[d->dp & 0xFF]; break;
    case 1: p = idb; break;
    case 2: p = d->m; break;
    default: p = d->n; break;
  }
  uint16_t& q = asl ? d->b : d->a;
  Dsp1Flags& f = asl ? d->fb : d->fa;
  // The incoming carry is the other accumulator's, which lets a 32-bit sum run across A and B: add
  // the low halves in one, then the high halves with carry in the other.
  const uint8_t c = asl ? d->fa.c : d->fb.c;
  uint32_t r = 0;
  int arith = 0;  // 1 addition, -1 subtraction
  uint8_t carry = 0;
  switch (op) {
    case 1: r = q | p; break;
    case 2: r = q & p; break;
    case 3: r = q ^ p; break;
    case 4: r = q - p; arith = -1; break;
    case 5: r = q + p; arith = 1; break;
    case 6: r = q - p - c; arith = -1; break;
    case 7: r = q + p + c; arith = 1; break;
    // p is set to 1 so that the overflow and carry formulas below also hold for decrement and
    // increment.
    case 8: p = 1; r = q - 1; arith = -1; break;
    case 9: p = 1; r = q + 1; arith = 1; break;
    case 10: r = static_cast<uint16_t>(~q); break;
    case 11: r = (q >> 1) | (q & 0x8000); carry = q & 1; break;
    case 12: r = static_cast<uint16_t>(q << 1) | c; carry = q >> 15; break;
    case 13: r = static_cast<uint16_t>(q << 2) | 3; break;
    case 14: r = static_cast<uint16_t>(q << 4) | 15; break;
    default: r = static_cast<uint16_t>((q >> 8) | (q << 8)); break;
  }
  const uint16_t res = static_cast<uint16_t>(r);
  const uint8_t s0 = res >> 15;
  const uint8_t old_ov1 = f.ov1;
  // While ov1 is set, s1 keeps the sign recorded at the first overflow, so it still tells the
  // direction after further sums.
  f.s1 = old_ov1 ? f.s1 : s0;
  f.s0 = s0;
  f.z = res == 0;
  if (arith) {
    const uint16_t ov = arith < 0 ? static_cast<uint16_t>((q ^ res) & (q ^ p))
                                  : static_cast<uint16_t>((q ^ res) & (p ^ res));
    f.ov0 = ov >> 15;
    // A second overflow in the opposite direction cancels the first. 0x7FFF + 1 gives 0x8000 with
    // ov1 = 1 and s1 = 1; adding 0xFFFF then gives 0x7FFF, s0 = 0 differs from s1, and ov1 returns
    // to 0.
    f.ov1 = (f.ov0 && old_ov1) ? (f.s1 == f.s0) : (f.ov0 || old_ov1);
    // Bit 15 of q ^ p ^ res is the carry or borrow into the top bit; XOR with the overflow turns
    // it into the one out of it. 0xFFFF + 1 = 0 gives 1 ^ 0 = 1.
    f.c = (((q ^ p ^ res) >> 15) & 1) ^ f.ov0;
  } else {
    f.ov0 = 0;
    f.ov1 = 0;
    f.c = carry;
  }
  // Stored last, because q refers to the accumulator itself and the flag formulas need its old
  // value.
  q = res;
}

// From 0x080 to 0x0AE, bit 1 of the condition is the flag value that jumps and bit 2 picks fb over
// fa: 0x086 jumps when fb.c is set. An unlisted condition falls through to the next instruction.
inline bool jump_taken(const Dsp1* d, uint32_t cond, uint8_t rqm_before) {
  switch (cond) {
    case 0x080: return !d->fa.c;
    case 0x082: return d->fa.c;
    case 0x084: return !d->fb.c;
    case 0x086: return d->fb.c;
    case 0x088: return !d->fa.z;
    case 0x08A: return d->fa.z;
    case 0x08C: return !d->fb.z;
    case 0x08E: return d->fb.z;
    case 0x090: return !d->fa.ov0;
    case 0x092: return d->fa.ov0;
    case 0x094: return !d->fb.ov0;
    case 0x096: return d->fb.ov0;
    case 0x098: return !d->fa.ov1;
    case 0x09A: return d->fa.ov1;
    case 0x09C: return !d->fb.ov1;
    case 0x09E: return d->fb.ov1;
    case 0x0A0: return !d->fa.s0;
    case 0x0A2: return d->fa.s0;
    case 0x0A4: return !d->fb.s0;
    case 0x0A6: return d->fb.s0;
    case 0x0A8: return !d->fa.s1;
    case 0x0AA: return d->fa.s1;
    case 0x0AC: return !d->fb.s1;
    case 0x0AE: return d->fb.s1;
    case 0x0B0: return (d->dp & 0xF) == 0;
    case 0x0B1: return (d->dp & 0xF) != 0;
    case 0x0B2: return (d->dp & 0xF) == 0xF;
    case 0x0B3: return (d->dp & 0xF) != 0xF;
    case 0x0B4: return !d->siak;
    case 0x0B6: return d->siak;
    case 0x0B8: return !d->soak;
    case 0x0BA: return d->soak;
    case 0x0BC: return !rqm_before;
    case 0x0BE: return rqm_before;
    case 0x100: case 0x101: return true;
    default: return false;
  }
}

// Runs when an instruction raises RQM while tracing is on, and prints the instructions counted
// since the last completed host transfer.
void report_stage(Dsp1* d) {
  const unsigned long long cycles = d->instructions - d->timing_mark;
  fprintf(stderr, "[dsp1-timing] command=%02x stage=%u dsp_cycles=%llu\n", d->traced_command, d->stage,
          cycles);
  int arguments = 0;
  // The command byte makes stage 1 and each argument word adds one. A two-argument command such as
  // 0x00 therefore reaches stage 3 when its last input is in, and the next RQM rise marks the end
  // of the computation.
  if (dsp1_hle_command_shape(d->traced_command, &arguments, nullptr) && d->stage == arguments + 1) {
    fprintf(stderr, "[dsp1-compute] command=%02x input=", d->traced_command);
    for (int i = 0; i < d->traced_input_count; i++) fprintf(stderr, "%s%04x", i ? "," : "", d->traced_inputs[i]);
    fprintf(stderr, " dsp_cycles=%llu\n", cycles);
  }
}

inline void transfer_done(Dsp1* d) {
  if (!timing_trace_on()) return;
  d->stage++;
  d->timing_mark = d->instructions;
}

}  // namespace

// The host sees the high byte of this word: RQM in bit 7, DRS in bit 4, DRC in bit 2. DRS reads as
// 0 in 8-bit mode, whatever the field holds.
uint16_t dsp1_sr(const Dsp1* d) {
  return static_cast<uint16_t>(d->p0 | d->p1 << 1 | d->ei << 7 | d->sic << 8 | d->soc << 9 | d->drc << 10 |
                               d->dma << 11 | ((d->drs && !d->drc) ? 1 : 0) << 12 | d->usf0 << 13 |
                               d->usf1 << 14 | d->rqm << 15);
}

// Zeroed memory means no firmware and HLE off. Returns null when the allocation fails; the caller
// owns the record and frees it with dsp1_destroy.
Dsp1* dsp1_create() { return static_cast<Dsp1*>(calloc(1, sizeof(Dsp1))); }

void dsp1_destroy(Dsp1* d) { free(d); }

void dsp1_reset(Dsp1* d) {
  if (!d) return;
  clear_core(d);
  // Must follow clear_core, which zeroes DRC and RQM; the HLE reset raises both to show that it
  // waits for a command byte.
  if (d->hle_active) dsp1_hle_state_reset(d);
}

void dsp1_step(Dsp1* d) {
  const uint32_t op = d->program_rom[d->pc & 0x7FF];
  // Advanced before execution, so a call pushes the address of the instruction after it.
  d->pc = (d->pc + 1) & 0x7FF;
  const uint8_t rqm_before = d->rqm;
  switch (op >> 22 & 3) {
    case 0:
    case 1: {
      const int dst = op & 15;
      // The bus is sampled before the ALU runs and written after it. Moving A while operating on A
      // therefore passes the old A, and a move into the accumulator replaces the ALU result.
      const uint16_t idb = bus_source(d, (op >> 4) & 15);
      const int alu_op = (op >> 16) & 15;
      if (alu_op) alu(d, alu_op, (op >> 20) & 3, (op >> 15) & 1, idb);
      bus_destination(d, dst, idb);
      // An instruction that loads DP or RP from the bus skips that pointer's own adjustment, so
      // the loaded value stands.
      if (dst != 4) {
        uint16_t dp = d->dp;
        switch ((op >> 13) & 3) {
          // The step stays inside the low four bits: 0x3F + 1 gives 0x30, not 0x40.
          case 1: dp = (dp & 0xF0) | ((dp + 1) & 0xF); break;
          case 2: dp = (dp & 0xF0) | ((dp - 1) & 0xF); break;
          case 3: dp &= 0xF0; break;
          default: break;
        }
        // The high four bits are changed by XOR, so 0x35 with a field of 2 becomes 0x15.
        d->dp = (dp ^ (((op >> 9) & 15) << 4)) & 0xFF;
      }
      if (dst != 5 && (op & 0x100)) d->rp = (d->rp - 1) & 0x3FF;
      if (op >> 22 & 1) {
        // The stack wraps at 16 entries; a 17th nested call overwrites the oldest return address.
        d->sp = (d->sp - 1) & 0xF;
        d->pc = d->stack[d->sp] & 0x7FF;
      }
      break;
    }
    case 2: {
      const uint32_t cond = (op >> 13) & 0x1FF;
      const uint16_t target = (op >> 2) & 0x7FF;
      if (cond == 0x000) {
        d->pc = d->so & 0x7FF;
      } else if (cond == 0x140 || cond == 0x141) {
        d->stack[d->sp] = d->pc;
        d->sp = (d->sp + 1) & 0xF;
        d->pc = target;
      } else if (jump_taken(d, cond, rqm_before)) {
        d->pc = target;
      }
      break;
    }
    default:
      // The immediate is bits 6 to 21; the cast drops the two type bits above it.
      bus_destination(d, op & 15, static_cast<uint16_t>(op >> 6));
      break;
  }
  // Done after the instruction, so M and N reflect new K and L values from the next instruction
  // on. M takes the product's upper bits and N the low 15 bits shifted left once: 0x4000 x 0x4000
  // gives M = 0x2000, N = 0.
  const int32_t product = static_cast<int32_t>(static_cast<int16_t>(d->k)) * static_cast<int16_t>(d->l);
  d->m = static_cast<uint16_t>(product >> 15);
  d->n = static_cast<uint16_t>(static_cast<uint32_t>(product) << 1);
  if (!rqm_before && d->rqm && timing_trace_on()) report_stage(d);
}

// Brings the core up to master_time. The port functions run no DSP cycles themselves, so the
// caller has to sync before an access for the registers to be current.
void dsp1_sync(Dsp1* d, uint64_t master_time) {
  if (!d || d->busy) return;
  // A clock that stands still or steps back just moves the baseline; the unsigned subtraction
  // below would otherwise wrap to a huge span.
  if (master_time <= d->last_master_time) {
    d->last_master_time = master_time;
    return;
  }
  // Three master clocks give 22,800,000, which is one cycle and a remainder of 1,322,728 for the
  // next call, so rounding never accumulates.
  const uint64_t total = (master_time - d->last_master_time) * kDspHz + d->remainder;
  d->last_master_time = master_time;
  const uint64_t cycles = total / kMasterHz;
  d->remainder = static_cast<uint32_t>(total % kMasterHz);
  if (d->hle_active) {
    dsp1_hle_advance(d, cycles);
    return;
  }
  d->owed += static_cast<int64_t>(cycles);
  if (d->owed <= 0) return;
  d->busy = 1;
  int64_t budget = d->owed + 4096;
  if (!d->firmware_loaded) {
    if (d->missing_firmware_notices++ == 0)
      fprintf(stderr,
              "[dsp1] firmware missing; DSP-1 will not execute. Set OSTRAVEIL_DSP1_ROM or place "
              "dsp1b.rom/dsp1.rom nearby.\n");
    // The debt is dropped, so firmware loaded later does not start with a backlog.
    d->owed = 0;
    d->busy = 0;
    return;
  }
  while (d->owed > 0) {
    if (budget-- <= 0) {
      if (!s_guard_reported) {
        s_guard_reported = true;
        fprintf(stderr, "[dsp1] sync guard tripped; DSP is not converging\n");
      }
      d->owed = 0;
      break;
    }
    dsp1_step(d);
    d->instructions++;
    d->owed--;
  }
  d->busy = 0;
}

uint8_t dsp1_read(Dsp1* d, int port) {
  if (!d) return 0;
  d->host_reads++;
  if (d->hle_active && port == 0) return dsp1_hle_read(d);
  if (port) return static_cast<uint8_t>(dsp1_sr(d) >> 8);
  if (d->drc) {
    d->rqm = 0;
    return d->dr & 0xFF;
  }
  // In 16-bit mode the low byte goes first and DRS marks the half-read word. RQM falls with the
  // high byte, so a program polling RQM sees one event per word.
  if (!d->drs) {
    d->drs = 1;
    return d->dr & 0xFF;
  }
  d->rqm = 0;
  d->drs = 0;
  transfer_done(d);
  return static_cast<uint8_t>(d->dr >> 8);
}

void dsp1_write(Dsp1* d, int port, uint8_t value) {
  if (!d || port) return;
  d->host_writes++;
  if (d->hle_active) {
    dsp1_hle_write(d, value);
    return;
  }
  if (d->drc) {
    // A byte written in 8-bit mode while RQM is set is counted as a command and restarts the
    // trace; without RQM it still replaces the low byte of DR.
    if (d->rqm) {
      d->command_histogram[value]++;
      d->traced_command = value;
      d->stage = 0;
      d->traced_input_count = 0;
    }
    d->rqm = 0;
    d->dr = static_cast<uint16_t>((d->dr & 0xFF00) | value);
    transfer_done(d);
    return;
  }
  if (!d->drs) {
    d->drs = 1;
    d->dr = static_cast<uint16_t>((d->dr & 0xFF00) | value);
    return;
  }
  d->rqm = 0;
  d->drs = 0;
  d->dr = static_cast<uint16_t>((d->dr & 0x00FF) | (value << 8));
  if (timing_trace_on() && d->traced_input_count < 7) d->traced_inputs[d->traced_input_count++] = d->dr;
  transfer_done(d);
}

// Byte view of the 256 words, low byte at the even address: address 3 is the high byte of word 1,
// and addresses repeat every 512 bytes.
uint8_t dsp1_read_data_ram(Dsp1* d, uint16_t address) {
  if (!d) return 0;
  const uint16_t w = d->data_ram[(address >> 1) & 0xFF];
  return (address & 1) ? w >> 8 : w & 0xFF;
}

void dsp1_write_data_ram(Dsp1* d, uint16_t address, uint8_t value) {
  if (!d) return;
  uint16_t& w = d->data_ram[(address >> 1) & 0xFF];
  w = (address & 1) ? static_cast<uint16_t>((w & 0x00FF) | (value << 8)) : static_cast<uint16_t>((w & 0xFF00) | value);
}

// The order and sizes of these transfers are the state format, the same for saving and loading.
// The ROM contents are not included, so a loaded state needs the firmware it was saved with.
void dsp1_saveload(Dsp1* d, SaveLoadInfo* ctx) {
  if (!d || !ctx) return;
  saveload_transfer(ctx, d->data_ram, sizeof d->data_ram);
  saveload_transfer(ctx, d->stack, sizeof d->stack);
  saveload_transfer(ctx, &d->pc, 2);
  saveload_transfer(ctx, &d->rp, 2);
  saveload_transfer(ctx, &d->dp, 2);
  saveload_transfer(ctx, &d->sp, 1);
  saveload_transfer(ctx, &d->spare, 1);
  uint16_t* regs[] = {&d->si, &d->so, &d->k, &d->l, &d->m, &d->n, &d->a, &d->b, &d->tr, &d->trb, &d->dr};
  for (uint16_t* r : regs) saveload_transfer(ctx, r, 2);
  // One transfer covers the 14 single-byte fields from p0 to status_spare; they must stay adjacent
  // and in this order in Dsp1.
  saveload_transfer(ctx, &d->p0, 14);
  saveload_transfer(ctx, &d->fa, 6);
  saveload_transfer(ctx, &d->fb, 6);
  saveload_transfer(ctx, &d->owed, 8);
  saveload_transfer(ctx, &d->remainder, 4);
  saveload_transfer(ctx, &d->hle, sizeof d->hle);
  if (!saveload_loading(ctx)) return;
  // Keep what a damaged file holds within the ranges the core indexes by.
  d->pc &= 0x7FF;
  d->rp &= 0x3FF;
  d->dp &= 0xFF;
  d->sp &= 0xF;
  if (d->remainder >= kMasterHz) d->remainder %= kMasterHz;
}

const char* dsp1_build_implementation() { return "LLE"; }
uint32_t dsp1_firmware_loaded(const Dsp1* d) { return d ? d->firmware_loaded : 0; }
uint32_t dsp1_hle_active(const Dsp1* d) { return d ? d->hle_active : 0; }
uint32_t dsp1_hle_failed(const Dsp1* d) { return d && d->hle.phase == 3 ? 1 : 0; }
uint32_t dsp1_hle_failed_command(const Dsp1* d) { return d ? d->hle.failed_command : 0; }
uint64_t dsp1_instructions_executed(const Dsp1* d) { return d ? d->instructions : 0; }
uint64_t dsp1_host_reads(const Dsp1* d) { return d ? d->host_reads : 0; }
uint64_t dsp1_host_writes(const Dsp1* d) { return d ? d->host_writes : 0; }
uint64_t dsp1_command_count(const Dsp1* d, uint8_t command) { return d ? d->command_histogram[command] : 0; }
