// tests/fuzz/savestate_fuzz.cpp
//
// libFuzzer target of the save-state loader. A save state is outside input: whatever the bytes,
// a load must either be refused with the machine exactly as it was, or leave a machine that runs.
// Each input starts from the same running machine (the busy test program after 30 frames, put
// back by a rollback load), goes through RtlLoadSnapshotFromMemory, and then:
// - refused: the machine's digest must equal the starting one (else abort: a half-done load);
// - accepted: two frames run and are drawn, so a loaded counter or index out of the range a
//   running machine keeps shows up as a sanitizer report, a crash, or a timeout of the run.
//
// Most of a state is bulk memory (ARAM, the S-DSP ring, VRAM, WRAM) where any byte is as good as
// another; the fields that index and count are a few hundred bytes. The custom mutator therefore
// spends most of its mutations inside those small blocks and the rest on the whole input (which
// also changes its size).
//
// With QF_FUZZ_WRITE_SEEDS=<folder> in the environment it writes real states (several frames,
// MEMSEL on, the older versions) there as the starting corpus and exits.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "fuzz/fuzz_machine.h"
#include "host/crc32.h"
#include "host/util.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/rollback.h"
#include "runtime/rtl_machine.h"
#include "runtime/savestate.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

std::vector<uint8_t> s_rom;
std::vector<uint8_t> s_start;  // rollback snapshot of the starting machine
uint32_t s_start_digest = 0;
// A rollback load keeps the samples already in the S-DSP ring (an accepted input leaves those of
// its two frames), so the starting ring is put back with the starting machine.
DspOutputRing s_start_ring;

std::vector<uint8_t> plain_state() {
  std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
  bytes.resize(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()));
  return bytes;
}

uint32_t digest() {
  std::vector<uint8_t> state = plain_state();
  static RollbackResidue residue;
  rtl_rb_residue_capture(&residue);
  uint32_t crc = crc32_update(0xFFFFFFFFu, state.data(), state.size());
  return crc32_update(crc, residue.bytes, sizeof(residue.bytes)) ^ 0xFFFFFFFFu;
}

void run_and_draw(int frames) { fuzz_run_and_draw(frames); }

bool write_seed(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

// Real states of the starting program, as the player's files would be: two moments of play, one
// with FastROM selected, and the same moment in each older version, written as those versions
// wrote it.
int write_seeds(const std::string& dir) {
  mkdir(dir.c_str(), 0777);
  bool ok = write_seed(dir, "v13_frame30.sav", plain_state());
  for (uint32_t version = kSnapshotOldestVersion; version < kSnapshotVersion; version++) {
    std::vector<uint8_t> old(RtlSaveSnapshotToMemoryAtVersion(nullptr, 0, version));
    old.resize(RtlSaveSnapshotToMemoryAtVersion(old.data(), old.size(), version));
    ok = write_seed(dir, "v" + std::to_string(version) + ".sav", old) && ok;
  }
  run_and_draw(45);
  g_memsel = 1;
  ok = write_seed(dir, "v13_frame75_fastrom.sav", plain_state()) && ok;
  fprintf(stderr, "[fuzz] seeds %s in %s\n", ok ? "written" : "NOT all written", dir.c_str());
  return ok ? 0 : 1;
}

// The small blocks of a version 13 state of a machine without battery RAM, from the front (the
// header, the CPU record, the APU's register tail, the S-DSP's registers and voices, its ring
// counters, the SPC700 registers, the DMA block, the PPU block's opening with its registers and
// CGRAM/OAM, the PPU's ports and the raster recorder's flags and first field header), and from the
// back (the WRAM port, serial latch, joypad state, NMI flag, held interrupts and MEMSEL; the
// timeline's length and the residue's opening with the guest CPU state). The timing block lies
// after the recorder's entries, whose number varies.
struct Region {
  size_t offset;
  size_t length;
  bool from_end;
};
constexpr size_t kTimeline = 4 + 18568, kContinuation = 24;
const Region kRegions[] = {
    {0, 8, false},         {8, 24, false},       {65568, 40, false},   {65608, 884, false},
    {99260, 12, false},    {99272, 15, false},   {99287, 222, false},  {99509, 72, false},
    {99581, 1056, false},  {166173, 32 + 4 + 80, false},
    {kTimeline + kContinuation + 87, 87, true},  {kTimeline, 64, true},
};

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size,
                                          unsigned int seed) {
  srand(seed);
  const size_t pick = static_cast<size_t>(rand()) % (sizeof(kRegions) / sizeof(kRegions[0]) + 2);
  if (pick < sizeof(kRegions) / sizeof(kRegions[0])) {
    const Region& r = kRegions[pick];
    const size_t start = r.from_end ? (size >= r.offset ? size - r.offset : 0) : r.offset;
    if (start + r.length <= size) {
      LLVMFuzzerMutate(data + start, r.length, r.length);
      return size;
    }
  }
  return LLVMFuzzerMutate(data, size, max_size);
}

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  const char* rom_path = getenv("QF_FUZZ_ROM");
  const std::string rom = rom_path ? rom_path : std::string(QF_TEST_ROM_DIR) + "/busy_lorom.sfc";
  size_t length = 0;
  uint8_t* data = ReadWholeFile(rom.c_str(), &length);
  if (!data) {
    fprintf(stderr, "[fuzz] cannot read %s\n", rom.c_str());
    exit(1);
  }
  s_rom.assign(data, data + length);
  free(data);
  fuzz_register_beam_game();
  if (!SnesInit(s_rom.data(), static_cast<uint32_t>(s_rom.size()))) {
    fprintf(stderr, "[fuzz] %s did not load\n", rom.c_str());
    exit(1);
  }
  RtlEnableExtendedFrameTiming();
  run_and_draw(30);

  if (const char* folder = getenv("QF_FUZZ_WRITE_SEEDS")) exit(write_seeds(folder));
  RtlSetStrictStateLoads(true);

  s_start.resize(RtlRollbackSnapshotBound());
  s_start.resize(RtlRollbackSaveToMemory(s_start.data(), s_start.size()));
  if (s_start.empty()) {
    fprintf(stderr, "[fuzz] no starting snapshot\n");
    exit(1);
  }
  dsp_output_ring_save(g_snes->apu->dsp, &s_start_ring);
  s_start_digest = digest();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!RtlRollbackLoadFromMemory(s_start.data(), s_start.size())) abort();
  dsp_output_ring_restore(g_snes->apu->dsp, &s_start_ring);
  // Accepted inputs move the state generation on, and rollback loads keep whatever it is.
  const uint64_t generation = RtlStateGeneration();
  if (!RtlLoadSnapshotFromMemory(data, size)) {
    if (digest() != s_start_digest || RtlStateGeneration() != generation) {
      fprintf(stderr, "[fuzz] a refused load changed the machine\n");
      abort();
    }
    return 0;
  }
  run_and_draw(2);
  return 0;
}
