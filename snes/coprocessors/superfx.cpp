// snes/coprocessors/superfx.cpp
//
// The S-CPU's side of the Super FX: the record's life (create, reset, destroy), the register
// file at $3000-$32FF with the job start on a write of R15's high byte, the process-wide job log,
// the catch-up to the master clock, the S-CPU's access to ROM and game RAM while the GSU may own
// them, and the 696-byte save block.
//
// The block is written field by field at fixed offsets rather than as a memory image of the
// record, so its bytes stay the same whatever the compiler does to the record's layout.
#include "snes/coprocessors/superfx.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "snes/saveload.h"

namespace {

// Ring of the newest 4,096 jobs, shared by every record in the process. start_job opens an entry,
// superfx_job_stopped fills in its stop time, and superfx_job_log copies entries out. A
// stop_master of 0 marks a job that has not been closed.
SuperFxJob s_jobs[4096];
// Total number of jobs started, not a slot number: the slot is this value & 0xFFF, so the newest
// entry sits at (s_job_head - 1) & 0xFFF.
uint32_t s_job_head;
// The record whose job is the newest entry. It is only compared, never dereferenced, and
// superfx_destroy clears it so that a later record at the same address cannot close the old job.
const SuperFx* s_job_owner;

inline uint32_t cost_m(const SuperFx* s) { return s->clsr ? 5 : 6; }

// The largest power of two not above size, minus one: every masked index stays inside the buffer
// even for a size that is not a power of two.
uint32_t mask_for(uint32_t size) {
  // Size 0 must return here: the loop would leave p at 1 and give the same mask, but callers then
  // also hold a null buffer and test that pointer before indexing.
  if (!size) return 0;
  uint32_t p = 1;
  while (p <= size / 2) p <<= 1;
  return p - 1;
}

// Sets the few fields whose idle value is not zero, so it must run after the record has been
// zeroed. An offset of 0 would name the real pixel row at x 0-7, y 0; real offsets end at 0x1FFF,
// so 0xFFFF cannot match one.
void set_idle_defaults(SuperFx* s) {
  s->vcr = 4;
  s->prefetch = 0x01;
  s->pixel_cache[0].offset = s->pixel_cache[1].offset = 0xFFFF;
  s->current_address = 0xFFFFFFFFu;
}

// Marks the ROM buffer busy and loads its countdown, with the cost taken from the clock setting at
// this moment. A nonzero countdown also makes superfx_at_rest false, so the catch-up steps the
// chip even when no job runs.
void start_rom_fetch(SuperFx* s) {
  s->sfr |= kSfrR;
  s->rom_countdown = cost_m(s);
}

void clear_cache_flags(SuperFx* s) { memset(s->cache_valid, 0, sizeof(s->cache_valid)); }

// Expects R15 to hold its complete new value, since the logged address is taken from it. The
// enhancement notice comes last, when G is set and the log entry is filled in.
void start_job(SuperFx* s) {
  s_job_owner = s;
  s->sfr |= kSfrG;
  const uint32_t slot = s_job_head & 0xFFF;
  s_job_head++;
  s_jobs[slot].start_master = s->sync_clock;
  s_jobs[slot].stop_master = 0;
  s_jobs[slot].pc24 = static_cast<uint32_t>(s->pbr) << 16 | s->r[15].value;
  superfx_enh_job_started(s);
}

// The put and get helpers move values byte by byte, lowest byte first, so the block does not
// depend on the host's byte order or alignment.
inline void put16(uint8_t* p, uint16_t v) {
  p[0] = v & 0xFF;
  p[1] = v >> 8;
}
inline void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (v >> (8 * i)) & 0xFF;
}
inline void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = (v >> (8 * i)) & 0xFF;
}
inline uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  // The cast comes before the shift because a byte promoted to int would overflow when moved into
  // bit 31.
  for (int i = 0; i < 4; i++) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
inline uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; i++) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return v;
}

// Uses 11 bytes: offset at 0-1, pending at 2, colours at 3-10. unpack_pixel_cache must keep the
// same layout.
void pack_pixel_cache(uint8_t* p, const SuperFxPixelCache& c) {
  put16(p, c.offset);
  p[2] = c.pending;
  memcpy(p + 3, c.colour, 8);
}
void unpack_pixel_cache(const uint8_t* p, SuperFxPixelCache* c) {
  c->offset = get16(p);
  c->pending = p[2];
  memcpy(c->colour, p + 3, 8);
}

}  // namespace

// Called by STOP: only the record that started the newest job closes it.
void superfx_job_stopped(SuperFx* s) {
  if (s_job_head == 0 || s_job_owner != s) return;
  SuperFxJob& job = s_jobs[(s_job_head - 1) & 0xFFF];
  if (job.stop_master != 0) return;
  // sync_clock already stands at the catch-up's target, so the unpaid debt is taken off to find
  // when the chip really stopped: 1000 with 40 owed gives 960. A negative debt counts as 0.
  job.stop_master = s->sync_clock - static_cast<uint64_t>(s->owed_clocks > 0 ? s->owed_clocks : 0);
}

// The record borrows rom and ram, which must outlive it. A size of 0 stores a null pointer
// whatever was passed, and that null is what the access functions test. Returns null if the
// allocation fails.
SuperFx* superfx_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size) {
  SuperFx* s = static_cast<SuperFx*>(calloc(1, sizeof(SuperFx)));
  if (!s) return nullptr;
  s->rom = rom_size ? rom : nullptr;
  s->rom_size = rom_size;
  s->rom_mask = mask_for(rom_size);
  s->ram = ram_size ? ram : nullptr;
  s->ram_size = ram_size;
  s->ram_mask = mask_for(ram_size);
  set_idle_defaults(s);
  return s;
}

// Frees what the record owns but not rom or ram. The replay's RAM copy has to go before the replay
// struct that points to it.
void superfx_destroy(SuperFx* s) {
  if (!s) return;
  if (s_job_owner == s) s_job_owner = nullptr;
  free(s->back_index);
  free(s->back_mask);
  free(s->front_index);
  free(s->front_mask);
  free(s->snapshot);
  free(s->ram_snapshot);
  if (s->presentation) free(s->presentation->ram);
  free(s->presentation);
  free(s->hooks);
  free(s);
}

void superfx_reset(SuperFx* s) {
  if (!s) return;
  // The whole record is zeroed below, so any pointer or setting that must survive a reset has to
  // be copied back from this copy. A newly added owned pointer that is not restored here would
  // leak.
  SuperFx keep = *s;
  memset(s, 0, sizeof(*s));
  s->rom = keep.rom;
  s->rom_size = keep.rom_size;
  s->rom_mask = mask_for(keep.rom_size);
  s->ram = keep.ram;
  s->ram_size = keep.ram_size;
  s->ram_mask = mask_for(keep.ram_size);
  s->back_index = keep.back_index;
  s->back_mask = keep.back_mask;
  s->front_index = keep.front_index;
  s->front_mask = keep.front_mask;
  s->snapshot = keep.snapshot;
  s->ram_snapshot = keep.ram_snapshot;
  s->extra_columns = keep.extra_columns;
  s->enhancement_mode = keep.enhancement_mode;
  s->presentation = keep.presentation;
  if (s->presentation) s->presentation->accepted = s->presentation->finished = 0;
  s->hooks = keep.hooks;
  s->hook_count = keep.hook_count;
  s->hook_capacity = keep.hook_capacity;
  set_idle_defaults(s);
}

bool superfx_at_rest(const SuperFx* s) {
  return !(s->sfr & kSfrG) && !(s->rom_countdown | s->ram_countdown) && !s->enhancement_mode;
}

void superfx_sync(SuperFx* s, uint64_t now) {
  if (!s) return;
  // The master clock went backwards: adopt the new time and drop the debt, since the unsigned
  // difference below would otherwise become a huge one.
  if (now < s->sync_clock) {
    s->sync_clock = now;
    s->owed_clocks = 0;
    return;
  }
  s->owed_clocks += static_cast<int64_t>(now - s->sync_clock);
  s->sync_clock = now;
  if (superfx_at_rest(s)) {
    // Stopped with both buffers at rest, as most of the time between jobs: the idle steps that
    // fit change nothing but the debt. The S-CPU catches the chip up after each of its steps.
    if (s->owed_clocks >= 6) s->owed_clocks -= std::min<int64_t>(s->owed_clocks / 6, kSuperFxStepGuard) * 6;
    return;
  }
  if (!s->enhancement_mode) {
    superfx_run(s, kSuperFxStepGuard);
    return;
  }
  // An enhancement needs its check after each step, so superfx_run's batching cannot be used. The
  // step guard bounds one call; debt left over stays in owed_clocks.
  for (int steps = 0; s->owed_clocks >= 6 && steps < kSuperFxStepGuard; steps++) {
    superfx_run_one(s);
    superfx_enh_after_step(s);
  }
}

uint8_t superfx_cpu_read_io(SuperFx* s, uint16_t address) {
  if (!s) return 0;
  // Only the low 10 bits select a register, so the file repeats every 0x400 bytes: $3400 reads as
  // $3000.
  const uint16_t a = (address & 0x3FF) | 0x3000;
  if (a <= 0x301F) {
    const uint16_t v = s->r[(a >> 1) & 15].value;
    return (a & 1) ? v >> 8 : v & 0xFF;
  }
  // The cache window is rotated by CBR: with CBR at 0x20, $3100 reaches cache byte 0x20. Writes
  // use the same mapping.
  if (a >= 0x3100 && a <= 0x32FF) return s->cache[(a - 0x3100 + s->cbr) & 0x1FF];
  switch (a) {
    case 0x3030:
      return s->sfr & 0xFF;
    // Reading this register has a side effect: it acknowledges the IRQ. The value is taken first,
    // so the caller still sees the flag in bit 7.
    case 0x3031: {
      const uint8_t v = s->sfr >> 8;
      s->sfr &= ~kSfrIrq;
      s->irq_line = 0;
      return v;
    }
    case 0x3034: return s->pbr;
    case 0x3036: return s->rombr;
    case 0x303B: return s->vcr;
    case 0x303C: return s->rambr;
    case 0x303E: return s->cbr & 0xFF;
    case 0x303F: return s->cbr >> 8;
    default: return 0;
  }
}

void superfx_cpu_write_io(SuperFx* s, uint16_t address, uint8_t value) {
  if (!s) return;
  const uint16_t a = (address & 0x3FF) | 0x3000;
  if (a <= 0x301F) {
    SuperFxReg& r = s->r[(a >> 1) & 15];
    r.value = (a & 1) ? static_cast<uint16_t>((r.value & 0x00FF) | value << 8)
                      : static_cast<uint16_t>((r.value & 0xFF00) | value);
    r.modified = 1;
    // A write to either byte of R14 starts a new fetch.
    if (((a >> 1) & 15) == 14) start_rom_fetch(s);
    // Only the high byte of R15 starts a job, so the low byte must be written before it: 0x00 to
    // $301E, then 0x80 to $301F, starts at 0x8000 in bank PBR.
    if (a == 0x301F) start_job(s);
    return;
  }
  if (a >= 0x3100 && a <= 0x32FF) {
    const uint32_t index = (a - 0x3100u + s->cbr) & 0x1FF;
    s->cache[index] = value;
    if ((index & 0xF) == 0xF) s->cache_valid[index >> 4] = 1;
    return;
  }
  switch (a) {
    case 0x3030: {
      // G must be sampled before SFR is overwritten, because only a change from running to stopped
      // resets CBR and empties the cache. Setting G here does not go through start_job, so nothing
      // is logged.
      const bool was_running = s->sfr & kSfrG;
      s->sfr = static_cast<uint16_t>((s->sfr & 0xFF00) | value);
      if (was_running && !(value & kSfrG)) {
        s->cbr = 0;
        clear_cache_flags(s);
      }
      break;
    }
    case 0x3031:
      s->sfr = static_cast<uint16_t>((s->sfr & 0x00FF) | value << 8);
      break;
    case 0x3033: s->bramr = value & 1; break;
    case 0x3034:
      s->pbr = value & 0x7F;
      // Cached lines carry no bank, so code from the old bank would otherwise still count as
      // valid.
      clear_cache_flags(s);
      break;
    case 0x3037: s->cfgr = value & 0xA0; break;
    case 0x3038: s->scbr = value; break;
    case 0x3039: s->clsr = value & 1; break;
    case 0x303A: s->scmr = value & 0x3F; break;
    default: break;
  }
}

uint8_t superfx_cpu_read_rom(SuperFx* s, uint32_t offset, uint8_t) {
  static const uint8_t kPattern[16] = {0x00, 0x01, 0x00, 0x01, 0x04, 0x01, 0x00, 0x01,
                                       0x00, 0x01, 0x08, 0x01, 0x00, 0x01, 0x0C, 0x01};
  if (!s) return 0;
  // While a job runs and SCMR bit 4 is set, the S-CPU gets a fixed pattern picked by the low four
  // bits of the offset instead of ROM data.
  if ((s->sfr & kSfrG) && (s->scmr & 0x10)) return kPattern[offset & 15];
  return s->rom ? s->rom[offset & s->rom_mask] : 0;
}

uint8_t superfx_cpu_read_ram(SuperFx* s, uint32_t offset, uint8_t open_bus) {
  if (!s || !s->ram) return open_bus;
  if ((s->sfr & kSfrG) && (s->scmr & 0x08)) return open_bus;
  return s->ram[offset & s->ram_mask];
}

void superfx_cpu_write_ram(SuperFx* s, uint32_t offset, uint8_t value) {
  if (s && s->ram) s->ram[offset & s->ram_mask] = value;
}

namespace {

// The run of buffer[offset & mask] on to the buffer's end, at most max bytes.
const uint8_t* run_of(const uint8_t* buffer, uint32_t mask, uint32_t offset, uint32_t max, uint32_t* length) {
  // With mask 0xFFFF, offset 0x1FFF0 and max 64, at is 0xFFF0 and the length is 16. The run never
  // wraps; the caller asks again for the rest.
  const uint32_t at = offset & mask;
  *length = std::min(max, mask - at + 1);
  return buffer + at;
}

}  // namespace

const uint8_t* superfx_cpu_rom_run(const SuperFx* s, uint32_t offset, uint32_t max, uint32_t* length) {
  // The same ownership test as superfx_cpu_read_rom; the two must change together. On null,
  // *length is left unwritten.
  if (!s || !s->rom || !max || ((s->sfr & kSfrG) && (s->scmr & 0x10))) return nullptr;
  return run_of(s->rom, s->rom_mask, offset, max, length);
}

const uint8_t* superfx_cpu_ram_run(const SuperFx* s, uint32_t offset, uint32_t max, uint32_t* length) {
  if (!s || !s->ram || !max || ((s->sfr & kSfrG) && (s->scmr & 0x08))) return nullptr;
  return run_of(s->ram, s->ram_mask, offset, max, length);
}

int superfx_is_running(const SuperFx* s) { return s && (s->sfr & kSfrG) ? 1 : 0; }

int superfx_job_log(SuperFxJob* out, int capacity) {
  if (!out || capacity <= 0) return 0;
  uint32_t n = s_job_head < 4096 ? s_job_head : 4096;
  if (static_cast<uint32_t>(capacity) < n) n = static_cast<uint32_t>(capacity);
  // Counts back n entries from the head to put the oldest first: with 5,000 jobs logged and room
  // for 10, copying starts at job 4,990, slot 894.
  for (uint32_t i = 0; i < n; i++) out[i] = s_jobs[(s_job_head - n + i) & 0xFFF];
  return static_cast<int>(n);
}

void superfx_pack_block(const SuperFx* s, uint8_t* b) {
  // Clears the gaps between fields, such as bytes 69, 81 and 689-695, so equal states always give
  // equal blocks.
  memset(b, 0, kSuperFxBlockSize);
  for (int i = 0; i < 16; i++) {
    put16(b + i * 4, s->r[i].value);
    b[i * 4 + 2] = s->r[i].modified;
  }
  put16(b + 64, s->sfr);
  b[66] = s->pbr;
  b[67] = s->rombr;
  b[68] = s->rambr;
  put16(b + 70, s->cbr);
  // The order here fixes bytes 72-79 and must match the reads in superfx_unpack_block.
  const uint8_t regs[8] = {s->scbr, s->scmr, s->colr, s->por, s->bramr, s->vcr, s->cfgr, s->clsr};
  memcpy(b + 72, regs, 8);
  b[80] = s->prefetch;
  put16(b + 82, s->last_ram_address);
  b[84] = s->src_reg;
  b[85] = s->dst_reg;
  put32(b + 88, s->rom_countdown);
  b[92] = s->rom_data;
  put32(b + 96, s->ram_countdown);
  put16(b + 100, s->ram_buffer_address);
  b[102] = s->ram_buffer_data;
  memcpy(b + 103, s->cache, 512);
  memcpy(b + 615, s->cache_valid, 32);
  pack_pixel_cache(b + 648, s->pixel_cache[0]);
  pack_pixel_cache(b + 660, s->pixel_cache[1]);
  put64(b + 672, s->sync_clock);
  put64(b + 680, static_cast<uint64_t>(s->owed_clocks));
  b[688] = s->irq_line;
}

void superfx_unpack_block(SuperFx* s, const uint8_t* b) {
  for (int i = 0; i < 16; i++) {
    s->r[i].value = get16(b + i * 4);
    s->r[i].modified = b[i * 4 + 2];
  }
  s->sfr = get16(b + 64);
  s->pbr = b[66];
  s->rombr = b[67];
  s->rambr = b[68];
  s->cbr = get16(b + 70);
  s->scbr = b[72];
  s->scmr = b[73];
  s->colr = b[74];
  s->por = b[75];
  s->bramr = b[76];
  s->vcr = b[77];
  s->cfgr = b[78];
  s->clsr = b[79];
  s->prefetch = b[80];
  s->last_ram_address = get16(b + 82);
  // Keeps register numbers within the 16 entries of r, whatever the block holds.
  s->src_reg = b[84] & 15;
  s->dst_reg = b[85] & 15;
  s->rom_countdown = get32(b + 88);
  s->rom_data = b[92];
  s->ram_countdown = get32(b + 96);
  s->ram_buffer_address = get16(b + 100);
  s->ram_buffer_data = b[102];
  memcpy(s->cache, b + 103, 512);
  memcpy(s->cache_valid, b + 615, 32);
  unpack_pixel_cache(b + 648, &s->pixel_cache[0]);
  unpack_pixel_cache(b + 660, &s->pixel_cache[1]);
  s->sync_clock = get64(b + 672);
  s->owed_clocks = static_cast<int64_t>(get64(b + 680));
  s->irq_line = b[688];
}

// Saving and loading share one path: the current state is packed, the transfer reads or fills that
// block, and the record changes only when a load brought different bytes.
void superfx_saveload(SuperFx* s, SaveLoadInfo* ctx) {
  if (!s || !ctx) return;
  uint8_t block[kSuperFxBlockSize];
  uint8_t before[kSuperFxBlockSize];
  superfx_pack_block(s, block);
  memcpy(before, block, sizeof(block));
  saveload_transfer(ctx, block, sizeof(block));
  if (!saveload_loading(ctx) || memcmp(block, before, sizeof(block)) == 0) return;
  superfx_unpack_block(s, block);
  // current_address is not in the block, so it is rebuilt: a running chip's prefetched byte lies
  // one before R15. PBR 2 with R15 0x8001 gives 0x028000, and R15 0 wraps to 0xFFFF in the same
  // bank.
  s->current_address = (s->sfr & kSfrG)
                           ? static_cast<uint32_t>(s->pbr) << 16 | static_cast<uint16_t>(s->r[15].value - 1)
                           : 0xFFFFFFFFu;
  s->redirect_pending = 0;
}
