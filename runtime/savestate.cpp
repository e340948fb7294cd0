// runtime/savestate.cpp
//
// Save states: the header, the console's sections, MEMSEL, the guest's continuation and the
// game's extra state over a memory or file stream, wrapped in the identity envelope when the
// game names its build.
//
// A state is outside input, so a load is a check followed by an apply. The check runs entirely
// over the caller's bytes: the envelope, the magic and the version, then the size walk, which
// runs the serializer with a stream that only moves its position, on copies of the machine
// record, its register record and its DMA unit (the other devices leave a checking stream
// alone). It proves that every block the apply will read is there. Only then does the apply run
// the same serializer, at the same version over the same bytes, so it reads exactly the blocks
// the walk counted and cannot run short. The devices keep what they load in the ranges a running
// machine reaches. When the game has its own load hook, which may still fail the stream, the
// console is backed up first and put back on a failure. So false always means "unchanged".
//
// Everything the serializer touches is shared with the audio thread (the APU, the S-DSP ring, the
// audio output's state), so walks, saves and loads run under the audio lock.
#include "runtime/rtl_machine.h"
#include "runtime/savestate.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "host/audio_lock.h"
#include "host/file_publish.h"
#include "host/util.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/mod_audio.h"
#include "runtime/rollback.h"
#include "runtime/rtl_audio_output.h"
#include "runtime/save_slots.h"
#include "runtime/snapshot_guard.h"
#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/coprocessors/cx4.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"

static uint8_t s_rollback_load = 0;

bool RtlIsRollbackLoad() { return s_rollback_load != 0; }
void rtl_set_rollback_load(bool on) { s_rollback_load = on ? 1 : 0; }

// A load that runs short after its size check means the walk and the load disagree: a bug, never
// bad input. The fuzzer makes that an abort so it keeps the input.
static bool s_strict_loads = false;
void RtlSetStrictStateLoads(bool on) { s_strict_loads = on; }

// ---------------------------------------------------------------------------------------------
// Streams

static MemorySaveLoadInfo memory_stream(uint8_t* base, uint64_t capacity, uint64_t position,
                                        SaveLoadDirection direction) {
  MemorySaveLoadInfo m{};
  m.sli.transfer = direction == kSaveLoadCheck ? snapshot_check_func : memory_sli_func;
  m.sli.peek = memory_sli_peek;
  m.sli.direction = direction;
  m.base = base;
  m.capacity = capacity;
  m.position = position;
  m.is_save = direction == kSaveLoadSave;
  return m;
}

void memory_sli_func(SaveLoadInfo* stream, void* pointer, size_t size) {
  MemorySaveLoadInfo* m = reinterpret_cast<MemorySaveLoadInfo*>(stream);
  if (m->failed) return;
  const uint64_t end = m->position + size;
  if (end < m->position) {
    m->failed = 1;
    return;
  }
  if (m->base) {
    if (end > m->capacity) {
      m->failed = 1;
      return;
    }
    if (m->is_save) {
      memcpy(m->base + m->position, pointer, size);
    } else {
      memcpy(pointer, m->base + m->position, size);
    }
  } else if (!m->is_save) {
    m->failed = 1;
    return;
  }
  if (m->watch_offset && pointer == m->watch_buffer && size == m->watch_length)
    *m->watch_offset = m->position;
  m->position = end;
}

void snapshot_check_func(SaveLoadInfo* stream, void* pointer, size_t size) {
  MemorySaveLoadInfo* m = reinterpret_cast<MemorySaveLoadInfo*>(stream);
  if (!m->failed && m->capacity >= m->position && m->capacity - m->position >= size) {
    if (m->watch_offset && pointer == m->watch_buffer && size == m->watch_length) *m->watch_offset = m->position;
    m->position += size;
  } else {
    m->failed = 1;
  }
}

bool memory_sli_peek(SaveLoadInfo* stream, size_t offset, void* destination, size_t size) {
  MemorySaveLoadInfo* m = reinterpret_cast<MemorySaveLoadInfo*>(stream);
  if (m->is_save || m->failed || !m->base || m->capacity < m->position) return false;
  const uint64_t left = m->capacity - m->position;
  if (offset > left || size > left - offset) return false;
  memcpy(destination, m->base + m->position + offset, size);
  return true;
}

void file_sli_func(SaveLoadInfo* stream, void* pointer, size_t size) {
  FileSaveLoadInfo* f = reinterpret_cast<FileSaveLoadInfo*>(stream);
  if (f->failed) return;
  bool ok;
  if (f->is_save) {
    ok = f->publish ? FilePublishWrite(f->publish, pointer, size)
                    : fwrite(pointer, 1, size, f->file) == size;
  } else {
    ok = f->file && fread(pointer, 1, size, f->file) == size;
  }
  if (!ok) f->failed = 1;
}

static bool is_memory_stream(const SaveLoadInfo* s) {
  return s->transfer == memory_sli_func || s->transfer == snapshot_check_func;
}

void RtlStateStreamFail(SaveLoadInfo* stream) {
  if (!stream) return;
  if (is_memory_stream(stream)) {
    reinterpret_cast<MemorySaveLoadInfo*>(stream)->failed = 1;
  } else if (stream->transfer == file_sli_func) {
    reinterpret_cast<FileSaveLoadInfo*>(stream)->failed = 1;
  }
}

int64_t RtlStateBytesRemaining(SaveLoadInfo* stream) {
  if (!stream) return -1;
  if (is_memory_stream(stream)) {
    const MemorySaveLoadInfo* m = reinterpret_cast<MemorySaveLoadInfo*>(stream);
    if (m->is_save || m->failed || m->position > m->capacity) return -1;
    return static_cast<int64_t>(m->capacity - m->position);
  }
  if (stream->transfer != file_sli_func) return -1;
  const FileSaveLoadInfo* f = reinterpret_cast<FileSaveLoadInfo*>(stream);
  if (f->is_save || f->failed || !f->file) return -1;
  const long here = ftell(f->file);
  if (here < 0 || fseek(f->file, 0, SEEK_END) != 0) return -1;
  const long end = ftell(f->file);
  if (fseek(f->file, here, SEEK_SET) != 0 || end < here) return -1;
  return end - here;
}

// ---------------------------------------------------------------------------------------------
// The format

static bool machine_has_dsp1() {
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  return cart && (cart->dsp1 || cart->type == kCartDsp1LoRom || cart->type == kCartDsp1HiRom);
}

static void fill_header(uint8_t out[8], uint32_t version = kSnapshotVersion) {
  memcpy(out, machine_has_dsp1() ? "SLP1" : "SLTR", 4);
  memcpy(out + 4, &version, 4);
}

static bool snapshots_vetoed(const RtlGameInfo* info) {
  return info && info->snapshot_allowed && !info->snapshot_allowed();
}

static const char* game_identity(const RtlGameInfo* info) {
  return info && info->snapshot_identity ? info->snapshot_identity() : nullptr;
}

// The guest's continuation (24 bytes): where the beam frame driver resumes the interpreted
// program and the registers of the CPU state the guest code runs on.
//   0 u32 resume address (24-bit; 0 = the guest has not started)
//   4 halt: bit 0 WAI, bit 1 STP (from version 13)
//   5 E   6 P   7 DB   8 PB   9 zero   10 A   12 X   14 Y   16 S   18 D (u16 each)   20 zero
// The console's sections carry every device but not that CPU: without this block a state loaded
// before the first frame had its work booted over from the reset vector, and one loaded later
// went on with the registers and the resume address of the moment before the load.
struct GuestContinuation {
  uint8_t bytes[24] = {};
};

static void put16(uint8_t* b, uint16_t v) {
  b[0] = static_cast<uint8_t>(v);
  b[1] = static_cast<uint8_t>(v >> 8);
}

static uint16_t get16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

static GuestContinuation continuation_capture() {
  GuestContinuation k;
  uint8_t* b = k.bytes;
  const uint32_t resume = snes_beam_frame_driver_resume_pc();
  b[0] = static_cast<uint8_t>(resume);
  b[1] = static_cast<uint8_t>(resume >> 8);
  b[2] = static_cast<uint8_t>(resume >> 16);
  b[4] = static_cast<uint8_t>((snes_beam_frame_driver_wai_halted() ? 1 : 0) |
                              (snes_beam_frame_driver_stopped() ? 2 : 0));
  b[5] = g_cpu.e;
  b[6] = static_cast<uint8_t>(g_cpu.n << 7 | g_cpu.v << 6 | g_cpu.mf << 5 | g_cpu.xf << 4 |
                              g_cpu.d << 3 | g_cpu.i << 2 | g_cpu.z << 1 | g_cpu.c);
  b[7] = g_cpu.db;
  b[8] = g_cpu.pb;
  put16(b + 10, g_cpu.a);
  put16(b + 12, g_cpu.x);
  put16(b + 14, g_cpu.y);
  put16(b + 16, g_cpu.sp);
  put16(b + 18, g_cpu.dp);
  return k;
}

static void continuation_apply(const GuestContinuation& k) {
  const uint8_t* b = k.bytes;
  const uint8_t p = b[6];
  g_cpu.e = b[5] & 1;
  g_cpu.p = p;
  g_cpu.n = p >> 7 & 1;
  g_cpu.v = p >> 6 & 1;
  g_cpu.mf = p >> 5 & 1;
  g_cpu.xf = p >> 4 & 1;
  g_cpu.d = p >> 3 & 1;
  g_cpu.i = p >> 2 & 1;
  g_cpu.z = p >> 1 & 1;
  g_cpu.c = p & 1;
  g_cpu.db = b[7];
  g_cpu.pb = b[8];
  g_cpu.a = get16(b + 10);
  g_cpu.x = get16(b + 12);
  g_cpu.y = get16(b + 14);
  g_cpu.sp = get16(b + 16);
  g_cpu.dp = get16(b + 18);
  const uint32_t resume = b[0] | b[1] << 8 | static_cast<uint32_t>(b[2]) << 16;
  snes_beam_frame_driver_restore(resume, (b[4] & 1) != 0, (b[4] & 2) != 0);
}

// What follows the console's sections: MEMSEL from version 11 on, the guest's continuation from
// version 12 on, and the machine's timeline from version 13 on. MEMSEL is the guest bus's FastROM
// switch; without it a state resumed ROM at the slow speed until the game wrote $420D again.
//
// The timeline is the rollback residue (runtime/rollback.h) in the execution-state form: u32
// length 18,568, the residue with its WRAM-pointer word zeroed, then the Cx4's master-clock
// position when the cartridge has one. It is what the devices' blocks leave out and a machine
// needs to go on exactly as the saved one would: the guest CPU's clocks and the machine's master
// clock, the APU port queue and pacing, the frame counter and the APU frame clocks, the
// DRAM-refresh carry, the interpreter bridge's epochs and deadline, the last HDMAEN (the HDMA a
// field starts with), the HDMA channels waiting to start and the PPU's OAM port. Without it a
// state loaded into a fresh process ran on the new process's clocks, with no HDMA until the game
// wrote HDMAEN again.
struct ConsoleTail {
  uint8_t memsel = 0;
  GuestContinuation continuation;
  uint32_t timeline_length = 0;
  RollbackResidue timeline;
};

// One of them, for the save or load in progress (emulation thread, under the audio lock).
static ConsoleTail s_tail;

static ConsoleTail* tail_capture() {
  s_tail.memsel = g_memsel;
  s_tail.continuation = continuation_capture();
  s_tail.timeline_length = kRollbackResidueSize;
  rtl_rb_residue_capture(&s_tail.timeline);
  memset(s_tail.timeline.bytes + kRollbackResidueWramWord, 0, 8);
  return &s_tail;
}

// What an older state leaves as the console's reset has it (MEMSEL) or as it was.
static ConsoleTail* tail_blank() {
  s_tail.memsel = 0;
  s_tail.continuation = GuestContinuation{};
  s_tail.timeline_length = 0;
  return &s_tail;
}

static bool timeline_sound(const uint8_t* bytes, uint32_t length) {
  return length == kRollbackResidueSize && memcmp(bytes, "RBRS", 4) == 0 &&
         bytes[4] == kRollbackResidueVersion && bytes[5] == 0 && bytes[6] == 0 && bytes[7] == 0;
}

// A checking stream moves no bytes, so it looks at the length and the residue ahead of its
// position, and fails when they are not a version-7 residue's whose clocks belong to one machine:
// such a state is refused before anything live changes.
static void check_timeline(SaveLoadInfo* stream) {
  uint32_t length;
  static RollbackResidue residue;
  if (!stream->peek || !stream->peek(stream, 0, &length, 4) ||
      !stream->peek(stream, 4, residue.bytes, sizeof residue.bytes))
    return;  // the walk runs short
  if (length != kRollbackResidueSize || !timeline_sound(residue.bytes, kRollbackResidueSize) ||
      !rtl_rb_residue_clocks_plausible(&residue))
    RtlStateStreamFail(stream);
}

// The console's part after the header. Saving leaves everything as it was; a load fills the tail
// for the caller to apply once the whole state has loaded. The caller holds the audio lock and
// has set the serializer version.
static void transfer_console(SaveLoadInfo* stream, Snes* snes, ConsoleTail* tail) {
  snes_saveload(snes, stream);
  const uint32_t version = snes_saveload_get_version();
  if (version >= 11) saveload_transfer(stream, &tail->memsel, 1);
  if (version >= 12) saveload_transfer(stream, tail->continuation.bytes, sizeof(tail->continuation.bytes));
  if (version >= 13) {
    if (stream->direction == kSaveLoadCheck) check_timeline(stream);
    saveload_transfer(stream, &tail->timeline_length, 4);
    saveload_transfer(stream, tail->timeline.bytes, kRollbackResidueSize);
    // The chip's own block leaves its clock out; one that kept another machine's would run the
    // difference in one burst.
    if (Cx4* cx4 = snes->cart ? snes->cart->cx4 : nullptr) cx4_saveload_clock(cx4, stream);
  }
}

// After a whole state has loaded: the tail's parts the state carried. The caller holds the audio
// lock.
static void tail_apply(const ConsoleTail& tail, uint32_t version) {
  g_memsel = tail.memsel & 1;
  // A state older than version 12 has no continuation: the guest goes on from where it is.
  if (version >= 12) continuation_apply(tail.continuation);
  if (version >= 13 && timeline_sound(tail.timeline.bytes, tail.timeline_length)) rtl_rb_residue_apply(&tail.timeline);
}

// A state at the given layout version; from the first version with identities on it is sealed
// with the game's identity, as this build writes it, below it bare, as the builds of that version
// wrote it.
static uint64_t save_to_memory(uint8_t* buffer, uint64_t capacity, uint32_t version) {
  const RtlGameInfo* info = g_rtl_game_info;
  if (!g_snes || snapshots_vetoed(info)) return 0;
  const char* identity = version >= kSnapshotFirstIdentityVersion ? game_identity(info) : nullptr;
  uint64_t offset = 0;
  if (identity) {
    if (!snes_snapshot_guard_identity_valid(identity)) return 0;
    if (buffer && capacity < kSnapshotGuardHeaderSize) return 0;
    offset = kSnapshotGuardHeaderSize;
  }
  MemorySaveLoadInfo m = memory_stream(buffer, capacity, offset, kSaveLoadSave);
  if (buffer) {
    if (capacity < offset + sizeof(SnapshotHeader)) {
      m.failed = 1;
    } else {
      fill_header(buffer + offset, version);
    }
  }
  m.position += sizeof(SnapshotHeader);
  RtlApuLock();
  const uint32_t saved_version = snes_saveload_get_version();
  const uint8_t e = g_snes->cpu->e;
  snes_saveload_set_version(version);
  transfer_console(&m.sli, g_snes, tail_capture());
  if (info && info->save_extra) info->save_extra(&m.sli);
  if (version != kSnapshotVersion) {
    snes_saveload_set_version(saved_version);
    g_snes->cpu->e = e;
  }
  RtlApuUnlock();
  if (m.failed) return 0;
  if (identity)
    return snes_snapshot_guard_finish(buffer, capacity, m.position - kSnapshotGuardHeaderSize,
                                      identity);
  return m.position;
}

uint64_t RtlSaveSnapshotToMemory(uint8_t* buffer, uint64_t capacity) {
  return save_to_memory(buffer, capacity, kSnapshotVersion);
}

uint64_t RtlSaveSnapshotToMemoryAtVersion(uint8_t* buffer, uint64_t capacity, uint32_t version) {
  if (version < kSnapshotOldestVersion || version > kSnapshotVersion) return 0;
  return save_to_memory(buffer, capacity, version);
}

static bool save_enveloped(const char* path) {
  const uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  if (size == 0) return false;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(static_cast<size_t>(size)));
  if (!buffer) return false;
  const bool ok = RtlSaveSnapshotToMemory(buffer, size) == size &&
                  FilePublishWhole(path, buffer, static_cast<size_t>(size));
  free(buffer);
  return ok;
}

bool RtlSaveSnapshot(const char* path) {
  const RtlGameInfo* info = g_rtl_game_info;
  if (!g_snes || !path || snapshots_vetoed(info)) return false;
  if (game_identity(info)) return save_enveloped(path);

  FilePublish publish;
  if (!FilePublishBegin(&publish, path)) {
    printf("Failed fopen for save: %s\n", path);
    return false;
  }
  uint8_t header[sizeof(SnapshotHeader)];
  fill_header(header);
  const bool header_written = FilePublishWrite(&publish, header, sizeof(header));
  FileSaveLoadInfo f{};
  f.sli = {file_sli_func, nullptr, kSaveLoadSave};
  f.file = publish.file;
  f.is_save = 1;
  f.publish = &publish;
  f.failed = header_written ? 0 : 1;
  RtlApuLock();
  if (header_written) {
    snes_saveload_set_version(kSnapshotVersion);
    transfer_console(&f.sli, g_snes, tail_capture());
  }
  if (info && info->save_extra) info->save_extra(&f.sli);
  RtlApuUnlock();
  if (f.failed) {
    FilePublishAbort(&publish);
    printf("Save write error: %s\n", path);
    return false;
  }
  if (!FilePublishCommit(&publish)) {
    printf("Save write error: %s\n", path);
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Loading

static bool ppu_block_opening_at(MemorySaveLoadInfo* walk, size_t offset) {
  static const uint8_t kOpening[8] = {'P', 'P', 'U', '0', 0x60, 0x04, 0x01, 0x00};  // 66,656
  uint8_t found[8];
  return memory_sli_peek(&walk->sli, offset, found, sizeof(found)) &&
         memcmp(found, kOpening, sizeof(found)) == 0;
}

// The PPU block at the walk's position says the number of bytes that follow its tag and size,
// which is what walking it moves. From version 13 on the block is longer than its registers and
// memories, and the states of that version written before the size counted the rest say 66,656
// all the same: those still load.
static bool ppu_block_walks_its_size(MemorySaveLoadInfo* walk, uint32_t version) {
  uint8_t opening[8];
  if (!memory_sli_peek(&walk->sli, 0, opening, sizeof(opening)) || memcmp(opening, "PPU0", 4) != 0) return false;
  uint32_t declared;
  memcpy(&declared, opening + 4, 4);
  const uint64_t start = walk->position;
  ppu_saveload(g_snes->ppu, &walk->sli);  // a checking stream: nothing of the PPU changes
  if (walk->failed) return false;
  const uint64_t walked = walk->position - start - 8;
  return declared == walked || (version >= 13 && declared == kPpuSavePayloadSize);
}

// A transfer to look out for during the size walk (the battery RAM's block): its position in the
// payload is stored when the walk passes it.
struct WalkWatch {
  const void* buffer = nullptr;
  uint64_t length = 0;
  uint64_t* offset = nullptr;
};

// The size walk, over the payload from offset 8 at the file's version. The caller holds the
// audio lock. Nothing live changes: the walk's stream moves no bytes, and the machine record, its
// register record and its DMA unit are copies besides.
// On success *end is where the console's part ends: the game's extra state, if any, follows.
static bool check_state(const uint8_t* payload, uint64_t length, uint32_t version, uint64_t* end,
                        WalkWatch watch = {}) {
  Snes snes_copy = *g_snes;
  Cpu cpu_copy = *g_snes->cpu;
  Dma dma_copy = *g_snes->dma;
  snes_copy.cpu = &cpu_copy;
  snes_copy.dma = &dma_copy;
  uint8_t* bytes = const_cast<uint8_t*>(payload);  // a checking stream never writes

  const uint32_t saved_version = snes_saveload_get_version();
  snes_saveload_set_version(version);
  // The blocks in front of the PPU block must bring the walk exactly to its opening, and the block
  // must be as long as it says.
  MemorySaveLoadInfo walk = memory_stream(bytes, length, sizeof(SnapshotHeader), kSaveLoadCheck);
  cpu_saveload(&cpu_copy, &walk.sli);
  apu_saveload(g_snes->apu, &walk.sli);
  if (version <= 7 && !walk.failed && length - walk.position >= 224 &&
      ppu_block_opening_at(&walk, 216)) {
    snapshot_check_func(&walk.sli, nullptr, 216);
  } else {
    dma_saveload(&dma_copy, &walk.sli);
  }
  bool ok = !walk.failed && length - walk.position >= 8 && ppu_block_walks_its_size(&walk, version);
  if (ok) {
    walk = memory_stream(bytes, length, sizeof(SnapshotHeader), kSaveLoadCheck);
    walk.watch_buffer = watch.buffer;
    walk.watch_length = watch.length;
    walk.watch_offset = watch.offset;
    transfer_console(&walk.sli, &snes_copy, tail_blank());
    ok = !walk.failed;
    *end = walk.position;
  }
  snes_saveload_set_version(saved_version);
  return ok;
}

// Bytes after the console's part belong to the game's extra state; a game without one has none,
// and a state with more than its blocks is damaged or was made on another cartridge whose blocks
// happen to be shorter (a smaller battery RAM, no coprocessor).
static bool leaves_bytes_over(const RtlGameInfo* info, uint64_t end, uint64_t length) {
  return end < length && !(info && info->load_extra);
}

// What a load must be able to put back when the game's own load hook fails the stream after the
// console was already loaded: the console's state and the rollback residue (the APU port
// timeline and everything else the plain state does not carry).
struct LoadBackup {
  uint8_t* state = nullptr;
  uint64_t size = 0;
  RollbackResidue* residue = nullptr;
  ~LoadBackup() {
    free(state);
    free(residue);
  }
};

// The caller holds the audio lock.
static bool take_backup(LoadBackup* backup) {
  MemorySaveLoadInfo count = memory_stream(nullptr, 0, sizeof(SnapshotHeader), kSaveLoadSave);
  snes_saveload_set_version(kSnapshotVersion);
  ConsoleTail* tail = tail_capture();
  transfer_console(&count.sli, g_snes, tail);
  backup->size = count.position;
  backup->state = static_cast<uint8_t*>(malloc(static_cast<size_t>(backup->size)));
  backup->residue = static_cast<RollbackResidue*>(malloc(sizeof(RollbackResidue)));
  if (!backup->state || !backup->residue) return false;
  MemorySaveLoadInfo out = memory_stream(backup->state, backup->size, sizeof(SnapshotHeader),
                                         kSaveLoadSave);
  transfer_console(&out.sli, g_snes, tail);
  rtl_rb_residue_capture(backup->residue);
  return !out.failed;
}

static void restore_backup(const LoadBackup& backup) {
  snes_saveload_set_version(kSnapshotVersion);
  MemorySaveLoadInfo in = memory_stream(backup.state, backup.size, sizeof(SnapshotHeader),
                                        kSaveLoadLoad);
  ConsoleTail* tail = tail_blank();
  transfer_console(&in.sli, g_snes, tail);
  tail_apply(*tail, kSnapshotVersion);
  rtl_rb_residue_apply(backup.residue);
}

// Why the last load answered false, in words for the player.
static char s_load_error[320] = "";

const char* RtlStateLoadError() { return s_load_error; }

// What the last refusal makes of the state, for a judgement (RtlJudgeSnapshot), and the identity
// of the cartridge that sealed it when that is another one.
static RtlStateVerdict s_refusal = kStateDamaged;
static char s_refusal_owner[kSnapshotGuardIdentitySize] = "";

__attribute__((format(printf, 2, 0))) static bool refuse(RtlStateVerdict verdict, const char* format, va_list args) {
  vsnprintf(s_load_error, sizeof(s_load_error), format, args);
  s_refusal = verdict;
  return false;
}

// A refusal of bytes that are no whole state.
__attribute__((format(printf, 1, 2))) static bool load_refused(const char* format, ...) {
  va_list args;
  va_start(args, format);
  refuse(kStateDamaged, format, args);
  va_end(args);
  return false;
}

// A refusal that says more of the state than that it is damaged.
__attribute__((format(printf, 2, 3))) static bool load_refused_as(RtlStateVerdict verdict, const char* format, ...) {
  va_list args;
  va_start(args, format);
  refuse(verdict, format, args);
  va_end(args);
  return false;
}

// The version of the bare state from before identities the last successful load took, 0 when it
// took one it could check.
static uint32_t s_unchecked_load_version = 0;

// What the checks before the size walk found: the payload inside the caller's bytes, its version,
// and whether it is a bare state from before identities that this game's sealed states replace
// (its blocks are all that can say whether it belongs to this cartridge).
struct OpenedState {
  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  uint32_t version = 0;
  bool unchecked = false;
};

// A bare state from before identities whose blocks do not fit this cartridge's was most likely
// made on another board (another battery RAM size, another coprocessor); the states that carry an
// identity were opened by it, so theirs can only be damaged.
static bool refuse_damaged(const OpenedState& state) {
  if (state.unchecked)
    return load_refused_as(kStateOtherBoardOrDamaged,
                           "made on another board or truncated (its %llu bytes do not hold the blocks of a version %u "
                           "state of this cartridge)",
                           static_cast<unsigned long long>(state.length), state.version);
  return load_refused("truncated or damaged (its %llu bytes do not hold the blocks of a version %u state)",
                      static_cast<unsigned long long>(state.length), state.version);
}

static bool refuse_left_over(uint64_t end, const OpenedState& state) {
  if (state.unchecked)
    return load_refused_as(kStateOtherBoardOrDamaged,
                           "made on another board or damaged (%llu bytes follow the blocks of a version %u state of "
                           "this cartridge)",
                           static_cast<unsigned long long>(state.length - end), state.version);
  return load_refused("damaged or made on another cartridge (%llu bytes follow the blocks of a version %u state)",
                      static_cast<unsigned long long>(state.length - end), state.version);
}

static bool starts_with_envelope(const uint8_t* buffer, uint64_t size) {
  return size >= 8 && memcmp(buffer, "RSGUARD\x01", 8) == 0;
}

// The refusal of a state whose identity envelope did not open.
static bool refuse_envelope(const uint8_t* buffer, uint64_t size, const char* identity) {
  char stored[kSnapshotGuardIdentitySize];
  const SnapshotGuardVerdict verdict = snes_snapshot_guard_inspect(buffer, size, stored);
  const char* cartridge = RtlCartridgeIdentity();
  const bool ours = identity && cartridge && strcmp(identity, cartridge) == 0;
  if (!identity)
    return load_refused_as(kStateOtherBuild, "sealed for another build (it has an identity envelope, this build none)");
  if (verdict == kGuardBare)
    return load_refused_as(kStateOtherBuild, "not sealed for this build (it has no identity envelope)");
  if (!ours)
    return load_refused_as(kStateOtherBuild,
                           "sealed for another build or damaged (its identity envelope does not match)");
  switch (verdict) {
    case kGuardBare: break;
    case kGuardShort: return load_refused("truncated or damaged (its %llu bytes are fewer than its envelope holds)",
                                          static_cast<unsigned long long>(size));
    case kGuardBytesLeftOver: return load_refused("damaged (more bytes follow the state its envelope holds)");
    case kGuardCrcMismatch: return load_refused("damaged (its bytes do not match their CRC-32)");
    case kGuardIntact: {
      char theirs[96], mine[96];
      RtlDescribeCartridge(stored, theirs, sizeof theirs);
      RtlDescribeCartridge(cartridge, mine, sizeof mine);
      snprintf(s_refusal_owner, sizeof(s_refusal_owner), "%s", stored);
      return load_refused_as(kStateOtherCartridge, "made on another cartridge (%s; this one is %s, %u KiB)", theirs,
                             mine, RtlCartridgeImageSize() / 1024);
    }
  }
  return load_refused_as(kStateOtherBuild, "not sealed for this build (it has no identity envelope)");
}

// The states of this build carry the cartridge's identity from version 13 on. An older one has
// none, so the size walk alone decides whether it fits this cartridge, as it always did; and
// bytes that are no state at all go on to be refused as such.
static bool bare_state_may_load(const uint8_t* buffer, uint64_t size) {
  if (size < sizeof(SnapshotHeader)) return true;
  if (memcmp(buffer, "SLTR", 4) != 0 && memcmp(buffer, "SLP1", 4) != 0) return true;
  uint32_t version = 0;
  memcpy(&version, buffer + 4, 4);
  return version < kSnapshotFirstIdentityVersion;
}

// The checks before the size walk: the envelope, the magic, the version and the game's say.
static bool open_state(const uint8_t* buffer, uint64_t size, OpenedState* out) {
  s_load_error[0] = 0;
  s_refusal_owner[0] = 0;
  if (!buffer) return load_refused("no bytes");
  if (size > kSnapshotMaxBytes)
    return load_refused("too large (%llu bytes, a save state has at most %llu)",
                        static_cast<unsigned long long>(size), static_cast<unsigned long long>(kSnapshotMaxBytes));
  if (!g_snes) return load_refused_as(kStateUnjudged, "no machine is running");
  const RtlGameInfo* info = g_rtl_game_info;
  if (snapshots_vetoed(info)) return load_refused_as(kStateUnjudged, "the game allows no save states now");
  const char* identity = info && info->snapshot_identity ? info->snapshot_identity() : nullptr;
  const uint8_t* payload = nullptr;
  uint64_t length = 0;
  bool unchecked = false;
  if (!snes_snapshot_guard_open(buffer, size, identity, &payload, &length)) {
    const char* cartridge = RtlCartridgeIdentity();
    const bool cartridge_identity = identity && cartridge && strcmp(identity, cartridge) == 0;
    if (starts_with_envelope(buffer, size) || !cartridge_identity || !bare_state_may_load(buffer, size))
      return refuse_envelope(buffer, size, identity);
    payload = buffer;
    length = size;
    unchecked = true;
  }
  if (length < sizeof(SnapshotHeader))
    return load_refused("too short (%llu bytes)", static_cast<unsigned long long>(length));
  uint8_t expected[sizeof(SnapshotHeader)];
  fill_header(expected);
  if (memcmp(payload, expected, 4) != 0) {
    if (memcmp(payload, "SLTR", 4) == 0 || memcmp(payload, "SLP1", 4) == 0)
      return load_refused_as(kStateOtherCartridge, "made for a cartridge %s DSP-1 (this one has %s)",
                             memcmp(payload, "SLP1", 4) == 0 ? "with" : "without", machine_has_dsp1() ? "one" : "none");
    return load_refused("not a save state (it does not begin with %.4s)", reinterpret_cast<const char*>(expected));
  }
  uint32_t version;
  memcpy(&version, payload + 4, 4);
  if (version < kSnapshotOldestVersion || version > kSnapshotVersion)
    return load_refused_as(kStateOtherBuild, "unknown version (%u; this build reads %u to %u)", version,
                           kSnapshotOldestVersion, kSnapshotVersion);
  if (info && version < info->min_state_version)
    return load_refused_as(kStateOtherBuild, "too old for the game (version %u, it accepts %u and later)", version,
                           info->min_state_version);
  if (info && info->check_header && !info->check_header())
    return load_refused_as(kStateOtherBuild, "refused by the game's header check");
  out->payload = payload;
  out->length = length;
  out->version = version;
  out->unchecked = unchecked;
  return true;
}

bool RtlSnapshotBatteryRam(const uint8_t* buffer, uint64_t size, uint64_t* offset, uint64_t* length) {
  OpenedState state;
  const Cart* cart = g_snes ? g_snes->cart : nullptr;
  if (!cart || !cart->sram || cart->sram_size == 0) return false;
  if (!open_state(buffer, size, &state)) return false;
  uint64_t at = UINT64_MAX, end = 0;
  RtlApuLock();
  const bool walked = check_state(state.payload, state.length, state.version, &end, {cart->sram, cart->sram_size, &at});
  RtlApuUnlock();
  if (!walked) return refuse_damaged(state);
  if (leaves_bytes_over(g_rtl_game_info, end, state.length)) return refuse_left_over(end, state);
  if (at == UINT64_MAX) return false;
  *offset = static_cast<uint64_t>(state.payload - buffer) + at;
  *length = cart->sram_size;
  return true;
}

RtlStateVerdict RtlJudgeSnapshot(const uint8_t* buffer, uint64_t size, char* owner, size_t owner_size) {
  if (owner && owner_size) owner[0] = 0;
  // A judgement leaves the words of the last load's refusal as they were.
  char last_error[sizeof(s_load_error)];
  memcpy(last_error, s_load_error, sizeof(last_error));
  RtlStateVerdict verdict = kStateLoads;
  OpenedState state;
  if (!open_state(buffer, size, &state)) {
    verdict = s_refusal;
  } else {
    uint64_t end = 0;
    RtlApuLock();
    const bool walked = check_state(state.payload, state.length, state.version, &end);
    RtlApuUnlock();
    if (!walked) {
      refuse_damaged(state);
      verdict = s_refusal;
    } else if (leaves_bytes_over(g_rtl_game_info, end, state.length)) {
      refuse_left_over(end, state);
      verdict = s_refusal;
    }
  }
  if (verdict == kStateOtherCartridge && owner && owner_size) snprintf(owner, owner_size, "%s", s_refusal_owner);
  memcpy(s_load_error, last_error, sizeof(s_load_error));
  return verdict;
}

RtlStateVerdict RtlJudgeSnapshotFile(const char* path, char* owner, size_t owner_size) {
  if (owner && owner_size) owner[0] = 0;
  if (!path) return kStateNone;
  struct stat st;
  if (stat(path, &st) != 0) return errno == ENOENT || errno == ENOTDIR ? kStateNone : kStateUnreadable;
  if (!S_ISREG(st.st_mode)) return kStateUnjudged;  // nothing is read from a pipe or a device
  if (st.st_size <= 0) return kStateNone;
  if (static_cast<uint64_t>(st.st_size) > kSnapshotMaxBytes) return kStateDamaged;
  if (!g_snes || snapshots_vetoed(g_rtl_game_info)) return kStateUnjudged;
  char why[kFileRefusalCapacity];
  FILE* file = OpenRegularFile(path, why, sizeof(why));
  if (!file) return kStateUnreadable;
  const size_t length = static_cast<size_t>(st.st_size);
  uint8_t* buffer = static_cast<uint8_t*>(malloc(length));
  const bool read = buffer && fread(buffer, 1, length, file) == length;
  fclose(file);
  const RtlStateVerdict verdict = !buffer ? kStateUnjudged
                                  : read  ? RtlJudgeSnapshot(buffer, length, owner, owner_size)
                                          : kStateUnreadable;
  free(buffer);
  return verdict;
}

const char* RtlStateVerdictText(RtlStateVerdict verdict) {
  switch (verdict) {
    case kStateOtherCartridge: return "a state of another cartridge";
    case kStateOtherBoardOrDamaged: return "a state made on another board, or damaged";
    case kStateOtherBuild: return "a state this build does not read";
    case kStateDamaged: return "damaged";
    case kStateUnreadable: return "unreadable";
    case kStateLoads:
    case kStateNone:
    case kStateUnjudged: break;
  }
  return "";
}

bool RtlLoadSnapshotFromMemory(const uint8_t* buffer, uint64_t size) {
  const RtlGameInfo* info = g_rtl_game_info;
  s_unchecked_load_version = 0;
  OpenedState state;
  if (!open_state(buffer, size, &state)) return false;
  const uint8_t* payload = state.payload;
  const uint64_t length = state.length;
  const uint32_t version = state.version;

  RtlApuLock();
  uint64_t end = 0;
  if (!check_state(payload, length, version, &end)) {
    RtlApuUnlock();
    return refuse_damaged(state);
  }
  if (leaves_bytes_over(info, end, length)) {
    RtlApuUnlock();
    return refuse_left_over(end, state);
  }
  const bool extra = info && info->load_extra;
  LoadBackup backup;
  if (extra && !take_backup(&backup)) {
    RtlApuUnlock();
    fprintf(stderr, "[saves] no memory to back up the machine before a load\n");
    return load_refused("out of memory (for a backup of the machine before the load)");
  }

  MemorySaveLoadInfo in = memory_stream(const_cast<uint8_t*>(payload), length,
                                        sizeof(SnapshotHeader), kSaveLoadLoad);
  snes_saveload_set_version(version);
  ConsoleTail* tail = tail_blank();
  transfer_console(&in.sli, g_snes, tail);
  if (extra && !in.failed && in.position < length) info->load_extra(&in.sli, version);
  if (in.failed) {
    if (extra) {
      restore_backup(backup);
    } else {
      // The walk counted every block this load reads, over the same bytes at the same version.
      fprintf(stderr, "[saves] state load ran short after its size check\n");
      if (s_strict_loads) abort();
    }
    RtlApuUnlock();
    return load_refused(extra ? "damaged (the game's own part of it did not load)"
                              : "damaged (it ran short while loading)");
  }
  // A player's load starts the sound afresh; a rollback keeps playing what was already produced.
  if (!s_rollback_load) rtl_audio_render_reset_after_load_locked();
  // An older state has no master clock of its own: the machine's follows the guest's, which the
  // timeline of a newer one puts back with the rest.
  g_snes->master_clock = g_cpu.master_clock;
  tail_apply(*tail, version);
  RtlApuUnlock();

  if (!s_rollback_load) snes_mod_audio_stop_all();
  if (version < 13) {
    // Without a timeline the sprite edge history and the recorder's fields are those of the
    // machine before the load; the next frame starts them afresh from the loaded registers.
    PpuResetWidescreenOamHistory(g_snes->ppu);
    ppu_rasterReset();
  }
  if (info && info->after_load) info->after_load(version);
  rtl_state_generation_bump();
  if (state.unchecked) s_unchecked_load_version = version;
  return true;
}

uint32_t RtlUncheckedLoadVersion() { return s_unchecked_load_version; }

bool RtlLoadSnapshot(const char* path) {
  s_load_error[0] = 0;
  s_unchecked_load_version = 0;
  const RtlGameInfo* info = g_rtl_game_info;
  if (!path) return load_refused("no file named");
  if (snapshots_vetoed(info)) return load_refused("the game allows no save states now");
  // A pipe or a device under a slot's name (or the resume state's) is refused before any call
  // that could wait on it: the start would otherwise never show a frame.
  char why[kFileRefusalCapacity];
  FILE* file = OpenRegularFile(path, why, sizeof(why));
  if (!file) return load_refused("%s", why);
  struct stat st;
  if (fstat(fileno(file), &st) != 0) {
    fclose(file);
    return load_refused("unreadable (%s)", strerror(errno));
  }
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > kSnapshotMaxBytes) {
    fclose(file);
    return st.st_size <= 0 ? load_refused("empty")
                           : load_refused("too large (%lld bytes, a save state has at most %llu)",
                                          static_cast<long long>(st.st_size),
                                          static_cast<unsigned long long>(kSnapshotMaxBytes));
  }
  const size_t length = static_cast<size_t>(st.st_size);
  uint8_t* buffer = static_cast<uint8_t*>(malloc(length));
  bool ok = buffer && fread(buffer, 1, length, file) == length;
  ok = fclose(file) == 0 && ok;
  if (!ok) {
    free(buffer);
    return load_refused(buffer ? "unreadable (it could not be read whole)" : "out of memory (to read it)");
  }
  ok = RtlLoadSnapshotFromMemory(buffer, length);
  free(buffer);
  if (ok && s_unchecked_load_version) RtlReportUncheckedStateLoad(path, s_unchecked_load_version);
  return ok;
}

// ---------------------------------------------------------------------------------------------
// Layout

uint64_t RtlSnapshotGuestLayout(uint32_t* version, uint64_t* wram_offset) {
  if (version) *version = kSnapshotVersion;
  if (wram_offset) *wram_offset = UINT64_MAX;
  if (!g_snes) return 0;
  uint64_t seen = UINT64_MAX;
  MemorySaveLoadInfo count = memory_stream(nullptr, 0, sizeof(SnapshotHeader), kSaveLoadSave);
  count.watch_buffer = g_snes->wram;
  count.watch_length = kSnapshotWramSize;
  count.watch_offset = &seen;
  RtlApuLock();
  const uint32_t saved_version = snes_saveload_get_version();
  const uint8_t e = g_snes->cpu->e;
  snes_saveload_set_version(kSnapshotVersion);
  transfer_console(&count.sli, g_snes, tail_capture());
  snes_saveload_set_version(saved_version);
  g_snes->cpu->e = e;
  RtlApuUnlock();
  if (count.failed || seen == UINT64_MAX) return 0;
  if (wram_offset) *wram_offset = seen;
  return count.position;
}

uint64_t RtlSnapshotGuestSize(uint32_t* version) { return RtlSnapshotGuestLayout(version, nullptr); }
