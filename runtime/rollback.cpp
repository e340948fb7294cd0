// runtime/rollback.cpp
//
// Rollback snapshots and their residue. A plain save state restores what the console holds; to
// run frames again exactly, the state outside the devices must come back too. The residue is one
// fixed image of it, captured and applied under the audio lock (the APU port queue and the S-DSP
// ring are shared with the audio thread).
//
// Residue layout (18,568 bytes):
//   0      "RBRS", u32 version 7
//   8      the guest CPU state (56 bytes; its WRAM pointer, at 32 here, is ignored when applied)
//   64     the APU port scheduler image (16,440 bytes)
//   16504  machine master clock          16512  APU pace-cycles estimate
//   16520  APU cycles at the last sync    16528  master clock at the last sync
//   16536  master clock at frame start    16544  main-CPU cycles estimate
//   16552  u32 frame counter              16556  frame-time-valid flag, 3 zero bytes
//   16560  the interpreter bridge's residue (584 bytes), the rest of 1,024 zero
//   17584  MEMSEL, last HDMAEN, interpreter-drives-the-APU (0/1)
//   17587  beam frame driver's WAI halt, 4 zero bytes
//   17592  refresh phase                 17600  refresh charged-up-to master clock
//   17608  HDMA-init-pending mask         17609  u24 beam frame driver resume address, 4 zero
//   17616  the PPU residue (920 bytes)
//   18536  the four APU frame clocks (absent in the 18,536-byte version 6)
// The beam frame driver's resume address and WAI halt sit in bytes the original layout leaves
// zero: the driver pushes that address when it delivers the next NMI, so a rollback that left
// the live one in place would return the guest to a frame that never happened.
#include "runtime/rollback.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "host/audio_lock.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "runtime/savestate.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/coprocessors/cx4.h"
#include "snes/dma.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "snes/saveload.h"
#include "snes/snes.h"

namespace {

constexpr uint32_t kOffCpu = 8;
constexpr uint32_t kOffCpuWram = kOffCpu + 24;
static_assert(kOffCpuWram == kRollbackResidueWramWord, "the header names the WRAM word");
constexpr uint32_t kOffSched = 64;
constexpr uint32_t kOffMasterClock = 16504;
constexpr uint32_t kOffPaceEstimate = 16512;
constexpr uint32_t kOffLastSyncCycles = 16520;
constexpr uint32_t kOffLastSyncMaster = 16528;
constexpr uint32_t kOffFrameStartMaster = 16536;
constexpr uint32_t kOffMainCpuEstimate = 16544;
constexpr uint32_t kOffFrameCounter = 16552;
constexpr uint32_t kOffFrameTimeValid = 16556;
constexpr uint32_t kOffBridge = 16560;
constexpr uint32_t kOffMemsel = 17584;
constexpr uint32_t kOffLastHdmaen = 17585;
constexpr uint32_t kOffInterpApu = 17586;
constexpr uint32_t kOffDriverWai = 17587;
constexpr uint32_t kOffRefreshPhase = 17592;
constexpr uint32_t kOffRefreshUpto = 17600;
constexpr uint32_t kOffHdmaPending = 17608;
constexpr uint32_t kOffDriverResume = 17609;
constexpr uint32_t kOffPpu = 17616;
constexpr uint32_t kOffFrameClocks = 18536;
constexpr uint32_t kResidueVersion = kRollbackResidueVersion;

static_assert(sizeof(CpuState) == 56, "the residue holds the 56-byte guest CPU state");
static_assert(offsetof(CpuState, wram) == 24, "the WRAM pointer is the CPU state's fifth word");
static_assert(kOffSched + kApuPortSchedSize == kOffMasterClock, "the scheduler image is 16,440 bytes");
static_assert(kInterpBridgeResidueSize <= 1024, "the bridge's residue fits its room");
static_assert(kOffPpu + sizeof(PpuRbResidue) == kOffFrameClocks, "the PPU residue is 920 bytes");
static_assert(kOffFrameClocks + sizeof(g_apu_frame_clock) == kRollbackResidueSize,
              "the residue is 18,568 bytes");

bool residue_header_ok(const uint8_t* b, uint32_t version) {
  return memcmp(b, "RBRS", 4) == 0 && saveload_get<uint32_t>(b, 4) == version;
}

Dsp* live_dsp() { return g_snes && g_snes->apu ? g_snes->apu->dsp : nullptr; }

// Snapshots of the S-DSP ring taken around a load, and the zero ring of the netplay variants.
// Emulation thread only.
DspOutputRing s_ring_saved;
DspOutputRing s_blank_ring_saved;
const DspOutputRing kBlankRing{};

RollbackResidue s_loaded_execution;
uint8_t s_loaded_execution_valid = 0;
uint8_t s_loaded_execution_keeps_clock = 0;

}  // namespace

void rtl_rb_residue_capture(RollbackResidue* residue) {
  uint8_t* b = residue->bytes;
  memset(b, 0, kRollbackResidueSize);
  memcpy(b, "RBRS", 4);
  saveload_put<uint32_t>(b, 4, kResidueVersion);
  memcpy(b + kOffCpu, &g_cpu, sizeof(CpuState));
  if (g_snes) {
    apu_port_sched_save(g_snes->apu, b + kOffSched);
    saveload_put<uint64_t>(b, kOffMasterClock, g_snes->master_clock);
  }
  saveload_put<uint64_t>(b, kOffPaceEstimate, g_apu_pace_cycles_estimate);
  saveload_put<uint64_t>(b, kOffLastSyncCycles, g_apu_last_sync_cycles);
  saveload_put<uint64_t>(b, kOffLastSyncMaster, g_apu_last_sync_master);
  saveload_put<uint64_t>(b, kOffFrameStartMaster, g_apu_frame_start_master);
  saveload_put<uint64_t>(b, kOffMainCpuEstimate, g_main_cpu_cycles_estimate);
  saveload_put<int32_t>(b, kOffFrameCounter, snes_frame_counter);
  b[kOffFrameTimeValid] = g_apu_frame_time_valid;
  uint64_t phase = 0, upto = 0;
  snes_refresh_state_get(&phase, &upto);
  saveload_put<uint64_t>(b, kOffRefreshPhase, phase);
  saveload_put<uint64_t>(b, kOffRefreshUpto, upto);
  interp_bridge_rb_state_save(b + kOffBridge);
  b[kOffMemsel] = g_memsel;
  b[kOffLastHdmaen] = g_ostraveil_last_hdmaen;
  b[kOffInterpApu] = g_interp_apu_driving ? 1 : 0;
  b[kOffDriverWai] = static_cast<uint8_t>((snes_beam_frame_driver_wai_halted() ? 1 : 0) |
                                          (snes_beam_frame_driver_stopped() ? 2 : 0));
  const uint32_t resume = snes_beam_frame_driver_resume_pc();
  b[kOffDriverResume] = static_cast<uint8_t>(resume);
  b[kOffDriverResume + 1] = static_cast<uint8_t>(resume >> 8);
  b[kOffDriverResume + 2] = static_cast<uint8_t>(resume >> 16);
  if (g_snes) {
    b[kOffHdmaPending] = dma_hdma_pending_init_get(g_snes->dma);
    // Zeroed first: the record's two spare bytes are left as they are by the PPU, and the residue
    // travels in save states, which must be the same bytes for the same machine.
    PpuRbResidue ppu{};
    ppu_rb_residue_get(g_snes->ppu, &ppu);
    memcpy(b + kOffPpu, &ppu, sizeof(ppu));
  }
  memcpy(b + kOffFrameClocks, g_apu_frame_clock, sizeof(g_apu_frame_clock));
}

void rtl_rb_residue_apply(const RollbackResidue* residue) {
  const uint8_t* b = residue->bytes;
  uint8_t* wram = g_cpu.wram;
  memcpy(&g_cpu, b + kOffCpu, sizeof(CpuState));
  g_cpu.wram = wram;
  // The flags are 0 or 1 everywhere they are used (the interpreter indexes its tables with M
  // and X); a state from outside may hold any byte there.
  for (uint8_t* flag : {&g_cpu.mf, &g_cpu.xf, &g_cpu.e, &g_cpu.n, &g_cpu.v, &g_cpu.z, &g_cpu.c,
                        &g_cpu.i, &g_cpu.d})
    *flag = *flag ? 1 : 0;
  if (g_snes) {
    apu_port_sched_restore(g_snes->apu, b + kOffSched);
    g_snes->master_clock = saveload_get<uint64_t>(b, kOffMasterClock);
  }
  g_apu_last_sync_master = saveload_get<uint64_t>(b, kOffLastSyncMaster);
  g_apu_last_sync_cycles = saveload_get<uint64_t>(b, kOffLastSyncCycles);
  g_apu_pace_cycles_estimate = saveload_get<uint64_t>(b, kOffPaceEstimate);
  snes_frame_counter = saveload_get<int32_t>(b, kOffFrameCounter);
  g_apu_frame_time_valid = b[kOffFrameTimeValid] ? 1 : 0;
  g_main_cpu_cycles_estimate = saveload_get<uint64_t>(b, kOffMainCpuEstimate);
  g_apu_frame_start_master = saveload_get<uint64_t>(b, kOffFrameStartMaster);
  g_ostraveil_last_hdmaen = b[kOffLastHdmaen];
  g_memsel = b[kOffMemsel] & 1;
  g_interp_apu_driving = b[kOffInterpApu] ? 1 : 0;
  snes_refresh_state_set(saveload_get<uint64_t>(b, kOffRefreshPhase),
                         saveload_get<uint64_t>(b, kOffRefreshUpto));
  interp_bridge_rb_state_load(b + kOffBridge);
  const uint32_t resume = b[kOffDriverResume] | b[kOffDriverResume + 1] << 8 |
                          static_cast<uint32_t>(b[kOffDriverResume + 2]) << 16;
  snes_beam_frame_driver_restore(resume, (b[kOffDriverWai] & 1) != 0,
                                 (b[kOffDriverWai] & 2) != 0);
  if (g_snes) {
    dma_hdma_pending_init_set(g_snes->dma, b[kOffHdmaPending]);
    PpuRbResidue ppu;
    memcpy(&ppu, b + kOffPpu, sizeof(ppu));
    ppu_rb_residue_set(g_snes->ppu, &ppu);
  }
  memcpy(g_apu_frame_clock, b + kOffFrameClocks, sizeof(g_apu_frame_clock));
}

bool rtl_rb_residue_clocks_plausible(const RollbackResidue* residue) {
  const uint8_t* b = residue->bytes;
  // Far more than a frame and the longest DMA: a running machine keeps its clocks much closer.
  constexpr uint64_t kReach = 16 * kMasterClocksPerFrame;
  const uint64_t machine = saveload_get<uint64_t>(b, kOffMasterClock);
  const auto near = [&](uint64_t clock) {
    return clock > machine ? clock - machine <= kReach : machine - clock <= kReach;
  };
  // The last step and the APU's last sync may lie long ago (a CPU that waits or stopped takes no
  // steps), but never ahead.
  const auto not_ahead = [&](uint64_t clock) { return clock <= machine || near(clock); };
  const auto at = [&](uint32_t offset) { return saveload_get<uint64_t>(b, offset); };
  return near(at(kOffCpu + offsetof(CpuState, master_clock))) &&
         not_ahead(at(kOffCpu + offsetof(CpuState, step_start))) &&
         not_ahead(at(kOffLastSyncMaster)) && near(at(kOffFrameStartMaster)) && near(at(kOffRefreshUpto)) && near(at(kOffFrameClocks));
}

// ---------------------------------------------------------------------------------------------
// Rollback snapshots

uint64_t RtlRollbackSnapshotBound() {
  const RtlGameInfo* info = g_rtl_game_info;
  uint64_t bound = (1u << 20) + kRollbackTrailerSize;
  if (info && info->rollback_extra_bound) bound += info->rollback_extra_bound();
  return bound;
}

uint64_t RtlRollbackSaveToMemory(uint8_t* buffer, uint64_t capacity) {
  if (!buffer || !g_snes) return 0;
  const uint64_t n = RtlSaveSnapshotToMemory(buffer, capacity);
  if (n == 0 || capacity < n || capacity - n < kRollbackTrailerSize) return 0;
  const RtlGameInfo* info = g_rtl_game_info;
  uint64_t extra = 0;
  if (info && info->rollback_save_extra) {
    extra = info->rollback_save_extra(buffer + n, capacity - n - kRollbackTrailerSize);
    if (extra == 0 || extra > capacity - n - kRollbackTrailerSize || extra > UINT32_MAX) return 0;
  }
  saveload_put<uint32_t>(buffer + n, static_cast<uint32_t>(extra), static_cast<uint32_t>(extra));
  RtlApuLock();
  rtl_rb_residue_capture(reinterpret_cast<RollbackResidue*>(buffer + n + extra + 4));
  RtlApuUnlock();
  return n + extra + kRollbackTrailerSize;
}

bool RtlRollbackLoadFromMemory(const uint8_t* buffer, uint64_t size) {
  if (!buffer || !g_snes || size <= kRollbackTrailerSize) return false;
  const uint8_t* residue = buffer + size - kRollbackResidueSize;
  if (!residue_header_ok(residue, kResidueVersion)) return false;
  const uint64_t extra = saveload_get<uint32_t>(residue - 4, 0);
  if (extra > size - kRollbackTrailerSize) return false;
  const RtlGameInfo* info = g_rtl_game_info;
  if (extra && !(info && info->rollback_load_extra)) return false;

  Dsp* dsp = live_dsp();
  RtlApuLock();
  dsp_output_ring_save(dsp, &s_ring_saved);
  RtlApuUnlock();

  const bool was_rollback = RtlIsRollbackLoad();
  const uint64_t generation = RtlStateGeneration();
  rtl_set_rollback_load(true);
  bool ok = RtlLoadSnapshotFromMemory(buffer, size - kRollbackTrailerSize - extra);
  rtl_set_rollback_load(was_rollback);
  rtl_state_generation_set(generation);
  if (ok && extra) ok = info->rollback_load_extra(buffer + size - kRollbackTrailerSize - extra, extra) != 0;

  RtlApuLock();
  // The audio already produced stays; the ring contents of the snapshot are dropped.
  dsp_output_ring_restore(dsp, &s_ring_saved);
  if (ok) {
    RollbackResidue copy;
    memcpy(copy.bytes, residue, kRollbackResidueSize);
    rtl_rb_residue_apply(&copy);
  }
  RtlApuUnlock();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Netplay variants

static void blank_ring() {
  RtlApuLock();
  dsp_output_ring_save(live_dsp(), &s_blank_ring_saved);
  dsp_output_ring_restore(live_dsp(), &kBlankRing);
  RtlApuUnlock();
}

static void unblank_ring() {
  RtlApuLock();
  dsp_output_ring_restore(live_dsp(), &s_blank_ring_saved);
  RtlApuUnlock();
}

uint64_t RtlNetplaySnapshotToMemory(uint8_t* buffer, uint64_t capacity) {
  if (!g_snes) return 0;
  blank_ring();
  const uint64_t n = buffer ? RtlRollbackSaveToMemory(buffer, capacity) : 0;
  unblank_ring();
  return n;
}

uint64_t RtlNetplaySnapshotHashedBytes(uint64_t size) {
  return size > kRollbackResidueSize ? size - kRollbackResidueSize : 0;
}

bool RtlSaveSnapshotRingBlanked(const char* path) {
  if (!g_snes) return false;
  blank_ring();
  const bool ok = RtlSaveSnapshot(path);
  unblank_ring();
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Execution state

static Cx4* execution_cx4() { return g_snes && g_snes->cart ? g_snes->cart->cx4 : nullptr; }

bool RtlSaveExecutionState(SaveLoadInfo* stream) {
  if (!stream) return false;
  static RollbackResidue residue;
  RtlApuLock();
  rtl_rb_residue_capture(&residue);
  RtlApuUnlock();
  memset(residue.bytes + kOffCpuWram, 0, 8);
  uint32_t length = kRollbackResidueSize;
  saveload_transfer(stream, &length, 4);
  saveload_transfer(stream, residue.bytes, kRollbackResidueSize);
  // The Cx4's master-clock position follows when the cartridge has one: its own block leaves it
  // out, and a chip that kept its old position would run the difference in one burst.
  if (Cx4* cx4 = execution_cx4()) cx4_saveload_clock(cx4, stream);
  return true;
}

bool RtlLoadExecutionState(SaveLoadInfo* stream) {
  s_loaded_execution_valid = 0;
  if (!stream) return false;
  uint32_t length = 0;
  saveload_transfer(stream, &length, 4);
  if (length != kRollbackResidueSize && length != kRollbackResidueShortSize) return false;
  memset(s_loaded_execution.bytes, 0, kRollbackResidueSize);
  saveload_transfer(stream, s_loaded_execution.bytes, length);
  // The Cx4's clock position, applied at once, when the cartridge has one.
  if (Cx4* cx4 = execution_cx4()) cx4_saveload_clock(cx4, stream);
  s_loaded_execution_keeps_clock = length == kRollbackResidueShortSize ? 1 : 0;
  const uint32_t version = length == kRollbackResidueShortSize ? 6 : kResidueVersion;
  s_loaded_execution_valid = residue_header_ok(s_loaded_execution.bytes, version) ? 1 : 0;
  return s_loaded_execution_valid != 0;
}

void RtlApplyExecutionState() {
  if (!s_loaded_execution_valid) return;
  if (s_loaded_execution_keeps_clock)
    memcpy(s_loaded_execution.bytes + kOffFrameClocks, g_apu_frame_clock, sizeof(g_apu_frame_clock));
  RtlApuLock();
  rtl_rb_residue_apply(&s_loaded_execution);
  RtlApuUnlock();
  s_loaded_execution_valid = 0;
}
