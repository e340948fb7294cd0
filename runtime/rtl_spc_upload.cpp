// runtime/rtl_spc_upload.cpp
//
// The high-level SPC upload. Games send their sound driver to the SPC700 through the boot
// program's port protocol, one byte per handshake; game code that replaces that routine calls
// here instead, and the stream is copied straight into ARAM.
//
// The stream is guest data and is treated as outside input: its pointer is resolved to host
// memory once, and every block is checked to lie inside the memory it resolved to (the ROM
// image, the battery RAM or WRAM) before anything is touched. Only a stream that ends properly
// within 513 blocks is delivered; a bad one leaves ARAM, the port queue and the audio unit as
// they were.
//
// Order of the work, once the stream is known good: the queued guest port writes are delivered
// first (they were made before the upload), the live handshake runs when asked for, and only
// then is the queue cleared and ARAM written.
#include "runtime/rtl_spc_upload.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "host/audio_lock.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/audio_trace.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/spc.h"

constexpr int kMaxUploadBlocks = 513;  // the terminator included
constexpr uint64_t kQueueBudget = 0x400000;
constexpr uint64_t kHandshakeBudget = 0x100000;

namespace {

struct UploadBlock {
  const uint8_t* data;
  uint16_t length;
  uint16_t address;
};

struct UploadStream {
  UploadBlock blocks[kMaxUploadBlocks];
  int count;  // data blocks before the terminator
  uint16_t start_address;
};

enum class StreamVerdict { kGood, kUnmapped, kOutOfBounds, kNoTerminator };

}  // namespace

// The host memory the pointer lies in, as [begin, end); false when it is none of them.
static bool region_of(const uint8_t* p, const uint8_t** end) {
  struct Region {
    const uint8_t* begin;
    size_t size;
  };
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  const Region regions[] = {
      {cart ? cart->rom : nullptr, cart ? cart->rom_size : 0},
      {cart ? cart->sram : nullptr, cart ? cart->sram_size : 0},
      {g_ram, sizeof(g_ram)},
  };
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  for (const Region& r : regions) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(r.begin);
    if (!r.begin || at < begin || at - begin >= r.size) continue;
    *end = r.begin + r.size;
    return true;
  }
  return false;
}

// Walks the whole stream without touching anything.
static StreamVerdict parse_stream(const uint8_t* p, UploadStream* stream, int* bad_block) {
  const uint8_t* end = nullptr;
  *bad_block = 0;
  if (!p || !region_of(p, &end)) return StreamVerdict::kUnmapped;
  for (int i = 0; i < kMaxUploadBlocks; ++i) {
    *bad_block = i;
    if (end - p < 4) return StreamVerdict::kOutOfBounds;
    const uint16_t length = static_cast<uint16_t>(p[0] | (p[1] << 8));
    const uint16_t address = static_cast<uint16_t>(p[2] | (p[3] << 8));
    p += 4;
    if (length == 0) {
      stream->count = i;
      stream->start_address = address;
      return StreamVerdict::kGood;
    }
    if (end - p < length) return StreamVerdict::kOutOfBounds;
    stream->blocks[i] = UploadBlock{p, length, address};
    p += length;
  }
  return StreamVerdict::kNoTerminator;
}

static bool report_bad_stream(StreamVerdict verdict, uint8_t bank, uint16_t address, int block) {
  switch (verdict) {
    case StreamVerdict::kGood:
      return false;
    case StreamVerdict::kUnmapped:
      fprintf(stderr, "[apu] SPC upload stream at %02X:%04X is not in the cartridge's memory\n",
              bank, address);
      break;
    case StreamVerdict::kOutOfBounds:
      fprintf(stderr, "[apu] SPC upload stream at %02X:%04X runs past its memory in block %d\n",
              bank, address, block);
      break;
    case StreamVerdict::kNoTerminator:
      fprintf(stderr, "[apu] bad SPC upload stream at %02X:%04X\n", bank, address);
      break;
  }
  return true;
}

static void write_blocks(Apu* apu, const UploadStream& stream) {
  for (int i = 0; i < stream.count; ++i) {
    const UploadBlock& b = stream.blocks[i];
    for (uint32_t k = 0; k < b.length; ++k)
      apu->ram[(b.address + k) & 0xFFFF] = b.data[k];
  }
}

// The boot program was still running: the uploaded program starts at once, without its
// handshake, as if the boot program had jumped to it.
static void start_uploaded_program(Apu* apu, uint16_t start, uint8_t port1) {
  audio_trace_on_spc_port_read(1, port1);
  memset(apu->in_ports, 0, sizeof(apu->in_ports));
  memset(apu->out_ports, 0, sizeof(apu->out_ports));
  apu->rom_readable = 0;
  g_snes->apu_debt = 0;
  apu->cycles_left = 0;
  if (start == 0) return;
  Spc* spc = apu->spc;
  spc->a = spc->x = spc->y = 0;
  if (spc->sp == 0) spc->sp = 0xEF;
  spc->pc = start;
}

static void report_transfer_ready_timeout(const Apu* apu) {
  fprintf(stderr,
          "[apu] SPC transfer-ready timeout pc=%04x stopped=%d in=%02x%02x out=%02x%02x "
          "edge=%02x%02x buf=%02x%02x\n",
          apu->spc->pc, apu->spc->halted, apu->in_ports[0], apu->in_ports[1], apu->out_ports[0],
          apu->out_ports[1], apu->ram[0x0000], apu->ram[0x0001], apu->ram[0x0004],
          apu->ram[0x0005]);
}

// Steps 2-8 of the upload, under the audio lock; the stream is known good.
static bool deliver_locked(CpuState* cpu, Apu* apu, const UploadStream& stream, bool live) {
  apu_settle(apu);
  const bool boot_program = apu->rom_readable != 0;
  if (!apu_runUntilPortQueueEmpty(apu, kQueueBudget)) {
    fprintf(stderr, "[apu] queued port events did not reach upload boundary\n");
    return false;
  }
  const uint8_t port1 = apu->in_ports[1];
  if (!boot_program && live && !apu_waitForTransferReady(apu, 1, port1, kHandshakeBudget)) {
    report_transfer_ready_timeout(apu);
    return false;
  }
  apu_clearPortQueue(apu);
  write_blocks(apu, stream);
  if (boot_program) {
    start_uploaded_program(apu, stream.start_address, port1);
  } else if (!live) {
    memset(apu->in_ports, 0, sizeof(apu->in_ports));
    memset(apu->out_ports, 0, sizeof(apu->out_ports));
  } else if (!apu_finishHleTransfer(apu, stream.start_address, kHandshakeBudget)) {
    fprintf(stderr, "[apu] SPC transfer terminator timed out\n");
    return false;
  }
  g_apu_last_sync_cycles = g_apu_pace_cycles_estimate;
  g_apu_last_sync_master = cpu->master_clock;
  return true;
}

static void finish_guest_registers(CpuState* cpu) {
  cpu->a &= 0xFF00;
  cpu->x = 0;
  cpu->y = 0;
  cpu->n = 0;
  cpu->z = 1;
  cpu->p = static_cast<uint8_t>((cpu->p & ~0x80) | 0x02);
}

int RtlUploadSpcImageFromDpInternal(CpuState* cpu, bool finish, bool live) {
  if (!cpu || !g_snes || !g_snes->apu) return 0;
  const uint8_t* wram = cpu->wram ? cpu->wram : g_ram;
  const uint16_t d = cpu->dp;
  const uint16_t address =
      static_cast<uint16_t>(wram[d] | (wram[static_cast<uint16_t>(d + 1)] << 8));
  const uint8_t bank = wram[static_cast<uint16_t>(d + 2)];

  // RomPtr answers the ROM's first byte for an address with no ROM behind it and says so in
  // g_fail; such a stream is refused rather than read from the wrong place.
  const uint8_t fail_before = g_fail;
  g_fail = 0;
  const uint8_t* p = RomPtr((static_cast<uint32_t>(bank) << 16) | address);
  const bool unmapped = g_fail != 0;
  g_fail |= fail_before;

  // Kept off the emulation thread's stack: 513 block records are not small.
  static UploadStream stream;
  int bad_block = 0;
  const StreamVerdict verdict =
      unmapped ? StreamVerdict::kUnmapped : parse_stream(p, &stream, &bad_block);
  if (report_bad_stream(verdict, bank, address, bad_block)) return 0;

  RtlApuLock();
  const bool ok = deliver_locked(cpu, g_snes->apu, stream, live);
  RtlApuUnlock();
  if (!ok) return 0;
  if (finish) finish_guest_registers(cpu);
  return 1;
}

int RtlUploadSpcImageFromDp(CpuState* cpu) {
  return RtlUploadSpcImageFromDpInternal(cpu, false, false);
}

int RtlUploadSpcImageFromDpLive(CpuState* cpu) {
  return RtlUploadSpcImageFromDpInternal(cpu, false, true);
}

int RtlHandleSpcUpload(CpuState* cpu) { return RtlUploadSpcImageFromDpInternal(cpu, true, false); }
