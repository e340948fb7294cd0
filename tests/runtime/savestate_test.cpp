// Save-state files and streams on a running machine (the busy test program): the round trip and
// the size walk, the loads that must be refused without touching the machine, the older versions
// and MEMSEL, the identity envelope, the publishing of slot files and what a successful load
// resets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "host/audio_lock.h"
#include "engine/cpu_state.h"
#include "rom_machine.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/snapshot_guard.h"
#include "save_fixture.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/dsp.h"
#include "snes/ppu.h"

namespace {

constexpr size_t kPpuTagOffset = 8 + 24 + 65576 + 33664 + 15 + 222;

struct BusyMachine : RomMachine {
  BusyMachine() : RomMachine("busy_lorom.sfc") { run(30); }
};

uint32_t u32_at(const std::vector<uint8_t>& b, size_t offset) {
  uint32_t v;
  memcpy(&v, b.data() + offset, 4);
  return v;
}

void set_u32(std::vector<uint8_t>* b, size_t offset, uint32_t v) { memcpy(b->data() + offset, &v, 4); }

}  // namespace

TEST(SaveState, SaveLoadSaveIsIdenticalAndTheSizeWalkIsTheFileSize) {
  BusyMachine m;
  ScratchDir dir;
  const std::vector<uint8_t> first = snapshot_bytes();
  ASSERT_GT(first.size(), 8u);
  const uint8_t header[8] = {'S', 'L', 'T', 'R', 13, 0, 0, 0};
  EXPECT_EQ(memcmp(first.data(), header, 8), 0);
  EXPECT_EQ(first.size(), RtlSaveSnapshotToMemory(nullptr, 0)) << "the counting save sizes exactly";
  std::vector<uint8_t> small(first.size() - 1);
  EXPECT_EQ(RtlSaveSnapshotToMemory(small.data(), small.size()), 0u) << "one byte too small";

  const std::string path = dir / "slot.sav";
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  const std::vector<uint8_t> file = read_file_bytes(path);
  EXPECT_EQ(file, first) << "the file and the memory form are the same bytes";
  EXPECT_FALSE(file_exists(path + ".tmp"));

  uint32_t version = 0;
  uint64_t wram_offset = 0;
  EXPECT_EQ(RtlSnapshotGuestLayout(&version, &wram_offset), file.size());
  EXPECT_EQ(RtlSnapshotGuestSize(nullptr), file.size());
  EXPECT_EQ(version, kSnapshotVersion);
  ASSERT_LE(wram_offset + kSnapshotWramSize, file.size());
  EXPECT_EQ(memcmp(file.data() + wram_offset, g_ram, kSnapshotWramSize), 0);
  EXPECT_EQ(memcmp(file.data() + kPpuTagOffset, "PPU0", 4), 0);

  m.run(20);
  ASSERT_NE(snapshot_bytes(), first);
  ASSERT_TRUE(RtlLoadSnapshot(path.c_str()));
  EXPECT_EQ(snapshot_bytes(), first);
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(first.data(), first.size()));
  EXPECT_EQ(snapshot_bytes(), first);
}

// The fault this mends: version 13 wrote its PPU ports and raster recorder field inside the "PPU0"
// block while the block's size word still said 66,656, so a reader that walks the blocks by their
// sizes landed 32 + 84 bytes and more short of the next block. The word now counts every byte
// that follows it; a version-13 state written before says 66,656 and still loads, and any other
// size is refused.
TEST(SaveState, ThePpuBlockSaysItsTrueSizeAndTheOlderWordStillLoads) {
  RomMachine m("lorom_sram.sfc");
  m.run(3);
  const std::vector<uint8_t> state = snapshot_bytes();
  ASSERT_EQ(state[4], 13);
  ASSERT_EQ(memcmp(state.data() + kPpuTagOffset, "PPU0", 4), 0);
  const uint32_t declared = u32_at(state, kPpuTagOffset + 4);
  EXPECT_GE(declared, 66656u + 32 + 4 + 80);

  // Walked by the sizes alone, the block ends where the cartridge's block, the battery RAM, begins.
  uint64_t sram_at = 0, sram_length = 0;
  ASSERT_TRUE(RtlSnapshotBatteryRam(state.data(), state.size(), &sram_at, &sram_length));
  EXPECT_EQ(kPpuTagOffset + 8 + declared, sram_at);
  ASSERT_EQ(sram_length, static_cast<uint64_t>(g_sram_size));
  EXPECT_EQ(memcmp(state.data() + sram_at, g_sram, sram_length), 0);

  struct Case {
    const char* name;
    uint32_t size;
    bool loads;
  };
  const Case kCases[] = {
      {"the true size", declared, true},
      {"66,656, as version 13 was written before", 66656, true},
      {"one byte more", declared + 1, false},
      {"one byte fewer", declared - 1, false},
      {"66,655", 66655, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = state;
    set_u32(&bytes, kPpuTagOffset + 4, c.size);
    m.run(2);
    const uint32_t before = machine_digest();
    EXPECT_EQ(RtlLoadSnapshotFromMemory(bytes.data(), bytes.size()), c.loads) << RtlStateLoadError();
    if (c.loads) {
      EXPECT_EQ(snapshot_bytes(), state) << "the same machine, whichever word it said";
    } else {
      EXPECT_EQ(std::string(RtlStateLoadError()).rfind("truncated or damaged (", 0), 0u) << RtlStateLoadError();
      EXPECT_EQ(machine_digest(), before);
    }
  }
  // Before version 13 the block is its registers and memories, and says so.
  std::vector<uint8_t> v12(RtlSaveSnapshotToMemoryAtVersion(nullptr, 0, 12));
  ASSERT_EQ(RtlSaveSnapshotToMemoryAtVersion(v12.data(), v12.size(), 12), v12.size());
  EXPECT_EQ(u32_at(v12, kPpuTagOffset + 4), 66656u);
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(v12.data(), v12.size())) << RtlStateLoadError();
}

// Every refusal happens before the live machine is touched: the digest of everything a load can
// change (state, residue, generation) stays the same.
TEST(SaveState, RefusedLoadsLeaveTheMachineUnchanged) {
  BusyMachine m;
  ScratchDir dir;
  const std::vector<uint8_t> good = snapshot_bytes();
  const uint64_t wram_at = [] {
    uint64_t offset = 0;
    RtlSnapshotGuestLayout(nullptr, &offset);
    return offset;
  }();
  m.run(10);  // the live machine moves on, so a wrongly accepted load would show

  auto truncated = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + n); };
  auto patched = [&](size_t offset, const char* bytes, size_t n) {
    std::vector<uint8_t> b = good;
    memcpy(b.data() + offset, bytes, n);
    return b;
  };
  auto versioned = [&](uint32_t v) {
    std::vector<uint8_t> b = good;
    set_u32(&b, 4, v);
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;  // RtlStateLoadError after the refusal, a prefix
  };
  std::vector<uint8_t> wrong_ppu_size = good;
  set_u32(&wrong_ppu_size, kPpuTagOffset + 4, 66655);
  const std::string damaged = "truncated or damaged (its ";
  const Case cases[] = {
      {"empty", {}, "empty"},
      {"7 bytes", truncated(7), "too short (7 bytes)"},
      {"8 bytes (header only)", truncated(8), damaged.c_str()},
      {"inside the APU block", truncated(8 + 24 + 1000), damaged.c_str()},
      {"at the PPU0 tag", truncated(kPpuTagOffset), damaged.c_str()},
      {"inside WRAM", truncated(static_cast<size_t>(wram_at) + 1000), damaged.c_str()},
      {"one byte short", truncated(good.size() - 1), damaged.c_str()},
      {"wrong magic", patched(0, "SLTX", 4), "not a save state (it does not begin with SLTR)"},
      {"SLP1 on a machine without DSP-1", patched(0, "SLP1", 4), "made for a cartridge with DSP-1 (this one has none)"},
      {"version 5", versioned(5), "unknown version (5; this build reads 6 to 13)"},
      {"version 14", versioned(14), "unknown version (14; this build reads 6 to 13)"},
      {"one byte more", [&] {
         std::vector<uint8_t> b = good;
         b.push_back(0);
         return b;
       }(), "damaged or made on another cartridge (1 bytes follow the blocks of a version 13 state)"},
      {"a timeline of another length", patched(good.size() - 18568 - 4, "\x00\x10\x00\x00", 4), damaged.c_str()},
      {"a timeline that is no residue", patched(good.size() - 18568, "RBRX", 4), damaged.c_str()},
      // Clocks no running machine keeps: the machine would run for hours to catch them up.
      {"a timeline whose CPU clock lies far ahead",
       patched(good.size() - 18568 + 8 + offsetof(CpuState, master_clock), "\xff\xff\xff\xff\xff\xff\xff\x0f", 8),
       damaged.c_str()},
      {"a timeline whose CPU clock lies far behind",
       patched(good.size() - 18568 + 8 + offsetof(CpuState, master_clock), "\0\0\0\0\0\0\0\0", 8), damaged.c_str()},
      {"a timeline whose last step starts far ahead",
       patched(good.size() - 18568 + 8 + offsetof(CpuState, step_start), "\0\0\0\0\0\0\0\x01", 8), damaged.c_str()},
      {"wrong PPU0 size", wrong_ppu_size, damaged.c_str()},
  };
  const uint32_t before = machine_digest();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bytes.empty()) {
      EXPECT_FALSE(RtlLoadSnapshotFromMemory(c.bytes.data(), c.bytes.size()));
      EXPECT_EQ(std::string(RtlStateLoadError()).rfind(c.reason, 0), 0u) << RtlStateLoadError();
    }
    const std::string path = dir / "case.sav";
    ASSERT_TRUE(write_bytes(path, c.bytes));
    EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
    EXPECT_EQ(std::string(RtlStateLoadError()).rfind(c.reason, 0), 0u) << RtlStateLoadError();
    EXPECT_EQ(machine_digest(), before);
  }

  SCOPED_TRACE("files that are no state");
  struct FileCase {
    std::string path;
    const char* reason;
  };
  std::vector<uint8_t> oversize = good;
  oversize.resize(kSnapshotMaxBytes + 1);
  ASSERT_TRUE(write_bytes(dir / "big.sav", oversize));
  const FileCase files[] = {
      {dir.path, "not a regular file (a folder)"},
      {dir / "missing.sav", "missing"},
      {dir / "big.sav", "too large (16777217 bytes, a save state has at most 16777216)"},
  };
  for (const FileCase& f : files) {
    EXPECT_FALSE(RtlLoadSnapshot(f.path.c_str()));
    EXPECT_STREQ(RtlStateLoadError(), f.reason);
  }
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(oversize.data(), oversize.size()));
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(nullptr, 100));
  EXPECT_EQ(machine_digest(), before);

  // The same bytes are fine, so the refusals above came from the damage alone.
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(good.data(), good.size()));
  EXPECT_STREQ(RtlStateLoadError(), "");
}

// The guest CPU's flags are 0 or 1 wherever they are used (the interpreter indexes its tables
// with M and X); a state holding another byte there loads them as set, and the machine runs.
TEST(SaveState, TimelineFlagsOtherThanZeroOrOneLoadAsSet) {
  BusyMachine m;
  std::vector<uint8_t> state = snapshot_bytes();
  const size_t cpu = state.size() - 18568 + 8;
  state[cpu + offsetof(CpuState, mf)] = 14;
  state[cpu + offsetof(CpuState, xf)] = 0x80;
  state[cpu + offsetof(CpuState, c)] = 2;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size())) << RtlStateLoadError();
  EXPECT_EQ(g_cpu.mf, 1);
  EXPECT_EQ(g_cpu.xf, 1);
  EXPECT_EQ(g_cpu.c, 1);
  m.run(2);
}

// A DSP-1 cartridge writes "SLP1"; plain states do not load into it, nor its states into a plain
// machine.
TEST(SaveState, MagicFollowsTheDsp1Cartridge) {
  BusyMachine m;
  const std::vector<uint8_t> plain = snapshot_bytes();
  m.snes->cart->type = kCartDsp1LoRom;
  std::vector<uint8_t> dsp1 = snapshot_bytes();
  EXPECT_EQ(memcmp(dsp1.data(), "SLP1", 4), 0);
  const uint32_t before = machine_digest();
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(plain.data(), plain.size()));
  EXPECT_EQ(machine_digest(), before);
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(dsp1.data(), dsp1.size()));
  m.snes->cart->type = kCartLoRom;
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(dsp1.data(), dsp1.size()));
}

// Version 11 carries MEMSEL after the console's sections, version 12 the guest's continuation
// after it and version 13 the machine's timeline; older versions load without them (and without
// the blocks they lack), with MEMSEL as the console's reset leaves it (slow ROM) and the guest
// going on from where it is.
TEST(SaveState, OlderVersionsLoadAndMemselTravelsFromVersion11) {
  BusyMachine m;
  g_memsel = 1;
  const std::vector<uint8_t> current = snapshot_bytes();
  ASSERT_EQ(current[4], 13);
  constexpr size_t kTimeline = 4 + 18568, kContinuation = 24;
  EXPECT_EQ(current[current.size() - kTimeline - kContinuation - 1], 1) << "MEMSEL is the byte before the continuation";
  g_memsel = 0;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(current.data(), current.size()));
  EXPECT_EQ(g_memsel, 1);

  // Each version is the one before it with blocks added: the serial latch (7 bytes, from 7),
  // the joypad state (58, from 8), the NMI flag (1, from 10), MEMSEL (1, from 11), the
  // continuation (24, from 12); version 13 adds 16 bytes to the machine's own blocks, the PPU's
  // ports and the raster recorder (32 + 4 + 80 and the entries of its field) and the timeline.
  std::vector<uint8_t> wram(g_ram, g_ram + kSnapshotWramSize);
  const std::vector<uint8_t> v12 = [] {
    std::vector<uint8_t> b(RtlSaveSnapshotToMemoryAtVersion(nullptr, 0, 12));
    EXPECT_EQ(RtlSaveSnapshotToMemoryAtVersion(b.data(), b.size(), 12), b.size());
    return b;
  }();
  EXPECT_EQ(memcmp(v12.data(), "SLTR\x0c\x00\x00\x00", 8), 0) << "bare, as version 12 was written";
  struct Older {
    uint32_t version;
    size_t shorter_than_v12;
  };
  const Older kOlder[] = {{12, 0}, {11, 24}, {10, 25}, {9, 26}, {8, 26}, {7, 84}, {6, 91}};
  for (const Older& o : kOlder) {
    SCOPED_TRACE(o.version);
    std::vector<uint8_t> old(RtlSaveSnapshotToMemoryAtVersion(nullptr, 0, o.version));
    ASSERT_EQ(RtlSaveSnapshotToMemoryAtVersion(old.data(), old.size(), o.version), old.size());
    EXPECT_EQ(old.size() + o.shorter_than_v12, v12.size());
    EXPECT_EQ(old[4], o.version);
    g_memsel = o.version >= 11 ? 0 : 1;
    const uint32_t resume = snes_beam_frame_driver_resume_pc();
    const uint64_t generation = RtlStateGeneration();
    const uint64_t master_clock = g_cpu.master_clock;
    EXPECT_TRUE(RtlLoadSnapshotFromMemory(old.data(), old.size())) << RtlStateLoadError();
    EXPECT_EQ(g_memsel, o.version >= 11 ? 1 : 0);
    EXPECT_EQ(snes_beam_frame_driver_resume_pc(), resume);
    EXPECT_EQ(RtlStateGeneration(), generation + 1);
    EXPECT_EQ(g_cpu.master_clock, master_clock) << "without a timeline the clocks stay";
    EXPECT_EQ(memcmp(g_ram, wram.data(), kSnapshotWramSize), 0);
  }
  EXPECT_EQ(RtlSaveSnapshotToMemoryAtVersion(nullptr, 0, 5), 0u);
  EXPECT_EQ(RtlSaveSnapshotToMemoryAtVersion(nullptr, 0, 14), 0u);
}

// The fault this mends: a state carried every device but not the CPU the guest code runs on nor
// the frame driver's resume address, so one loaded before the first frame (Autosave's slot 0,
// the resume state) was booted over from the reset vector, and one loaded later went on with the
// registers and the resume address of the moment before the load. The program counts in A and X
// and stores both on every pass, with NMI off, so its registers are live wherever a frame ends.
// After a load the frames must compute what they computed after the save: the same work RAM,
// registers and resume address.
TEST(SaveState, ALoadGoesOnWhereTheStateWasSaved) {
  const std::vector<uint8_t> rom = make_program_rom(
      {{0x8000, {0x78, 0x18, 0xFB, 0xC2, 0x30,  // sei, clc, xce, rep #$30
                 0xA2, 0x00, 0x00, 0xA9, 0x00, 0x00,  // ldx #0, lda #0
                 0x1A, 0x8D, 0x10, 0x00,  // loop: inc a, sta $0010
                 0xE8, 0x8E, 0x12, 0x00,  // inx, stx $0012
                 0x80, 0xF6}},            // bra loop
       {0x9000, {0x40}}},                 // rti
      0x9000, 0x9000);
  struct Guest {
    uint32_t wram_crc, resume;
    uint16_t a, x, y, sp, dp;
    uint8_t db, pb, e, n, v, mf, xf, d, i, z, c;
    bool operator==(const Guest&) const = default;
  };
  auto guest = [] {
    return Guest{RomMachine::wram_crc(), snes_beam_frame_driver_resume_pc(), g_cpu.a, g_cpu.x, g_cpu.y,
                 g_cpu.sp, g_cpu.dp, g_cpu.db, g_cpu.pb, g_cpu.e, g_cpu.n, g_cpu.v, g_cpu.mf,
                 g_cpu.xf, g_cpu.d, g_cpu.i, g_cpu.z, g_cpu.c};
  };
  std::vector<uint8_t> state;
  Guest saved{}, expected{};
  {
    RomMachine m(rom);
    m.run(17);
    state = snapshot_bytes();
    saved = guest();
    m.run(6);
    expected = guest();
  }
  ASSERT_NE(saved.x, 0) << "the program ran";
  struct Case {
    const char* name;
    int frames_before_load;
  };
  const Case cases[] = {
      {"loaded before the first frame", 0},
      {"loaded in the middle of another run", 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RomMachine m(rom);
    m.run(c.frames_before_load);
    ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size())) << RtlStateLoadError();
    EXPECT_TRUE(guest() == saved) << "the load puts back the guest as it was saved";
    m.run(6);
    EXPECT_TRUE(guest() == expected) << "and it goes on as it went on after the save";
  }
}

namespace {
const char* s_identity = nullptr;
const char* identity_hook() { return s_identity; }
}  // namespace

TEST(SaveState, IdentityEnvelope) {
  BusyMachine m;
  const std::vector<uint8_t> bare = snapshot_bytes();
  m.info.snapshot_identity = identity_hook;
  s_identity = "abc";
  const std::vector<uint8_t> wrapped = snapshot_bytes();
  ASSERT_EQ(wrapped.size(), bare.size() + kSnapshotGuardOverhead);
  EXPECT_EQ(memcmp(wrapped.data(), "RSGUARD\x01", 8), 0);
  EXPECT_EQ(u32_at(wrapped, 8), bare.size());
  EXPECT_EQ(memcmp(wrapped.data() + 48, bare.data(), bare.size()), 0) << "the payload is the bare state";

  const uint32_t before = machine_digest();
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(bare.data(), bare.size())) << "a bare state with an identity";
  EXPECT_STREQ(RtlStateLoadError(), "not sealed for this build (it has no identity envelope)");
  const char* kMismatch = "sealed for another build or damaged (its identity envelope does not match)";
  for (const char* other : {"abd", "ab", "abcd"}) {
    s_identity = other;
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(wrapped.data(), wrapped.size())) << other;
    EXPECT_STREQ(RtlStateLoadError(), kMismatch);
  }
  s_identity = nullptr;
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(wrapped.data(), wrapped.size())) << "no identity";
  EXPECT_STREQ(RtlStateLoadError(), "sealed for another build (it has an identity envelope, this build none)");
  s_identity = "abc";
  for (size_t at : {size_t{9}, size_t{20}, size_t{48 + 5000}, wrapped.size() - 1}) {
    std::vector<uint8_t> flipped = wrapped;
    flipped[at] ^= 0x40;
    EXPECT_FALSE(RtlLoadSnapshotFromMemory(flipped.data(), flipped.size())) << "flipped byte " << at;
    EXPECT_STREQ(RtlStateLoadError(), kMismatch);
  }
  EXPECT_EQ(machine_digest(), before);
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(wrapped.data(), wrapped.size()));

  s_identity = "";
  EXPECT_EQ(RtlSaveSnapshotToMemory(nullptr, 0), 0u) << "an empty identity is invalid";
  s_identity = nullptr;
}

// A save that fails part-way (a full disk after a few bytes) leaves the previous file as it was,
// and no temporary file behind.
TEST(SaveState, AFailedSaveKeepsTheOldFile) {
  BusyMachine m;
  ScratchDir dir;
  WriteLimitGuard guard;
  const std::string path = dir / "slot.sav";
  ASSERT_TRUE(RtlSaveSnapshot(path.c_str()));
  const std::vector<uint8_t> old = read_file_bytes(path);
  m.run(5);
  for (long long limit : {0LL, 8LL, 70000LL, static_cast<long long>(old.size()) - 1}) {
    SCOPED_TRACE(limit);
    FilePublishSetWriteLimitForTests(limit);
    EXPECT_FALSE(RtlSaveSnapshot(path.c_str()));
    FilePublishSetWriteLimitForTests(-1);
    EXPECT_EQ(read_file_bytes(path), old);
    EXPECT_FALSE(file_exists(path + ".tmp"));
  }
  EXPECT_TRUE(RtlLoadSnapshot(path.c_str()));
}

TEST(SaveState, StreamsAnswerWhatIsLeft) {
  uint8_t buffer[16] = {};
  MemorySaveLoadInfo save{};
  save.sli = {memory_sli_func, memory_sli_peek, kSaveLoadSave};
  save.base = buffer;
  save.capacity = sizeof(buffer);
  save.is_save = 1;
  EXPECT_EQ(RtlStateBytesRemaining(&save.sli), -1) << "a saving stream";

  MemorySaveLoadInfo load = save;
  load.sli.direction = kSaveLoadLoad;
  load.is_save = 0;
  uint8_t four[4];
  memory_sli_func(&load.sli, four, 4);
  EXPECT_EQ(RtlStateBytesRemaining(&load.sli), 12);
  EXPECT_FALSE(memory_sli_peek(&load.sli, 10, four, 4)) << "peeks stay inside the buffer";
  EXPECT_TRUE(memory_sli_peek(&load.sli, 8, four, 4));
  memory_sli_func(&load.sli, buffer, 13);
  EXPECT_EQ(load.failed, 1) << "a read past the end";
  EXPECT_EQ(RtlStateBytesRemaining(&load.sli), -1);
  RtlStateStreamFail(nullptr);
  EXPECT_EQ(RtlStateBytesRemaining(nullptr), -1);
}

namespace {
struct ResetProbe {
  static inline int after_load_calls = 0;
  static void after_load(uint32_t) { ++after_load_calls; }
};
}  // namespace

// What a successful load resets: the audio output's render state (so the sound starts afresh),
// the raster recorder (so the next picture starts from the loaded registers), and the state
// generation moves on. The picture is checked through a rollback snapshot, which also restores the
// guest CPU, so the frame after the load is exactly the one after the snapshot.
TEST(SaveState, ASuccessfulLoadResetsAudioOutputAndRasterRecorder) {
  BusyMachine m;
  m.info.after_load = ResetProbe::after_load;
  std::vector<uint32_t> pixels(256 * 224);
  auto draw = [&] {
    PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, 0);
    m.info.draw_ppu_frame();
    return pixels;
  };
  draw();
  const std::vector<uint8_t> state = snapshot_bytes();
  std::vector<uint8_t> rollback(RtlRollbackSnapshotBound());
  rollback.resize(RtlRollbackSaveToMemory(rollback.data(), rollback.size()));
  ASSERT_FALSE(rollback.empty());
  m.run(1);
  const std::vector<uint32_t> next_picture = draw();

  // Later, with the screen forced blank after the frame: without a reset the recorder's field
  // would start with the registers before the load and that write.
  m.run(20);
  snes_write(m.snes, 0x2100, 0x80);
  ASSERT_TRUE(RtlRollbackLoadFromMemory(rollback.data(), rollback.size()));
  m.run(1);
  EXPECT_EQ(draw(), next_picture);

  RtlApuLock();
  g_rtl_audio.priming = 0;
  g_rtl_audio.phase = 0.5;
  g_rtl_audio.occupancy = 2000.0;
  RtlApuUnlock();
  const uint64_t generation = RtlStateGeneration();
  ResetProbe::after_load_calls = 0;
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), state.size()));
  EXPECT_EQ(g_rtl_audio.priming, 1);
  EXPECT_EQ(g_rtl_audio.phase, 0.0);
  EXPECT_EQ(g_rtl_audio.occupancy, -1.0);
  EXPECT_EQ(g_rtl_audio.fade_out, 64u);
  EXPECT_EQ(RtlStateGeneration(), generation + 1);
  EXPECT_EQ(ResetProbe::after_load_calls, 1);
  EXPECT_EQ(m.snes->master_clock, g_cpu.master_clock);
}
