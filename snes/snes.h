// snes/snes.h
//
// The machine record and its beam: NTSC timing (a 64-bit master clock, 1364 clocks per line,
// 262 lines per frame), HDMA at a fixed dot of every visible line, the vertical-blank NMI flag,
// the automatic joypad read, the H/V timer IRQ, and the console's own 24-bit bus decoder with
// the B-bus, the WRAM port and the S-CPU I/O registers.
#pragma once
#include <cstdint>

struct Cpu;
struct Apu;
struct Ppu;
struct Dma;
struct Cart;
struct SaveLoadInfo;

constexpr uint32_t kSnesClocksPerLine = 1364;
constexpr uint32_t kSnesLinesPerFrame = 262;
constexpr uint32_t kSnesClocksPerFrame = kSnesClocksPerLine * kSnesLinesPerFrame;  // 357,368
constexpr uint32_t kSnesWramSize = 0x20000;

struct Snes {
  Cpu* cpu;
  Apu* apu;
  Ppu* ppu;
  Dma* dma;
  Cart* cart;
  uint16_t pad_word[2];  // ports 1 and 2, 12 bits used

  // Manual ($4016/$4017) serial latch.
  uint8_t serial_strobe;
  uint8_t serial_bit_index[2];
  uint16_t serial_latched_word[2];

  uint8_t frame_skip;  // the frame being run will not be shown; not saved
  uint32_t wram_port_address;  // $2181-$2183, 17 bits
  uint8_t* wram;               // 128 KiB, not owned
  uint8_t vblank_nmi_flag;
  uint64_t master_clock;  // master clocks elapsed, as far as the beam has been advanced
  // Master clocks the beam stands ahead of master_clock. Polling $4212 outside the interpreter
  // moves the beam without touching the clock; the next advance of the clock first uses up this
  // lead instead of moving the beam again, so polled time is never charged twice. Saved from
  // state version 13 on.
  uint64_t beam_lead;
  // The NMI an NMITIMEN write raised (the enable turned on while the vblank flag was up; the
  // timer IRQ such a write raises is the IRQ flag itself), and the hold that lets one more
  // instruction run before an interrupt is taken. Read and written through snes_interrupts.h,
  // where the rule is. Saved from state version 13 on: a state may be taken
  // between the write and the delivery.
  uint8_t nmi_pending;
  uint8_t interrupt_hold;

  // Everything from here to the end travels in the saved timing block.
  uint16_t h;  // dot in master clocks, 0..1363
  uint16_t v;  // line, 0..261
  double apu_debt;  // SPC700 cycles owed to the audio unit
  uint8_t h_irq_enabled, v_irq_enabled, nmi_enabled;
  uint16_t htime, vtime;
  uint8_t nmi_taken;
  uint8_t irq_flag;  // TIMEUP
  uint32_t irqs_fired;
  uint32_t silent_frames;
  uint16_t silent_frame_vtime;
  uint8_t irq_fired_this_frame;
  uint32_t missed_irqs;
  uint32_t last_missed;
  uint32_t missed_lateness;
  uint32_t late_vtime_writes;
  uint32_t last_late_vtime_write;
  uint8_t in_vblank;
  uint8_t hdma_by_beam_off;
  uint8_t auto_joypad_enabled;
  uint16_t auto_joypad_busy;
  uint8_t wrio_latch;
  uint8_t wrmpya;
  uint16_t rdmpy;
  uint16_t wrdiv;
  uint16_t rddiv;
};

// Machine record, construction and reset. snes_init answers null, having freed whatever it had
// made, when memory runs out.
Snes* snes_init(uint8_t* wram);
void snes_free(Snes* snes);
void snes_reset(Snes* snes, bool hard);

// Beam and master clock. The beam stops one dot past a timer IRQ, so an advance or a sync may
// consume fewer clocks than asked; the master clock then stays behind and the next call resumes.
// Clocks the beam already went through while $4212 was polled (beam_lead) are used up first.
void snes_advance_master_cycles(Snes* snes, uint32_t n);
void snes_sync_master_clock(Snes* snes, uint64_t target);  // a target below the clock rebases it
void snes_beam_hold(uint32_t n);  // while non-zero, snes_sync_master_clock does nothing
// The master clock below which a sync only counts dots: syncs to clocks below it, one or many,
// end where one sync would. At or past it the beam reaches its next event (HDMA dot, line end,
// timer IRQ dot); 0 when the next sync may act at once.
uint64_t snes_beam_quiet_until(const Snes* snes);
// Scheduling queries, in master clocks from master_clock (the beam lead included): until line
// begins (0 when the beam stands at its start), until the next timer IRQ (0: none due), and the
// absolute time of the next IRQ position at or after now.
uint32_t snes_master_clocks_until_line(const Snes* snes, int line);
// Until the beam next reaches a point where HDMA runs: the HDMA dot of a visible line, or the
// frame wrap where the tables start again; 1 at the last clock before such a point.
uint32_t snes_master_clocks_until_hdma(const Snes* snes);
uint32_t snes_master_clocks_until_irq(const Snes* snes);
bool snes_next_irq_master(const Snes* snes, uint64_t now, uint64_t* out);
// Runs the whole SPC700 cycles of the APU debt, at most 10,000 a call; audio lock held.
void snes_catchupApu(Snes* snes);
void snes_catchup_stats(uint64_t* out_calls, uint64_t* out_cycles);
void snes_set_hdma_beam_enabled(Snes* snes, bool enabled);
void snes_set_raster_irq_beam_enabled(bool enabled);
// Replaces the built-in advance when a DMA start is charged.
typedef void (*SnesMasterClockChargeHook)(Snes* snes, uint64_t clocks);
void snes_set_master_clock_charge_hook(SnesMasterClockChargeHook fn);
// Called after each WRAM byte store through snes_write ("snes_write", "snes_write_mirror") or the
// WRAM data port ("wmdata").
typedef void (*SnesWramWriteLogHook)(uint32_t offset, uint8_t value, const char* tag);
void snes_set_wram_write_log_hook(SnesWramWriteLogHook fn);

// Bus and CPU I/O registers.
uint8_t snes_read(Snes* snes, uint32_t addr);
void snes_write(Snes* snes, uint32_t addr, uint8_t value);
uint8_t snes_readBBus(Snes* snes, uint8_t reg);
void snes_writeBBus(Snes* snes, uint8_t reg, uint8_t value);
uint8_t snes_readReg(Snes* snes, uint16_t addr);
void snes_writeReg(Snes* snes, uint16_t addr, uint8_t value);

// ROM loading (snes_other): true when a cartridge was loaded; the data is copied.
bool snes_loadRom(Snes* snes, const uint8_t* data, int length);

// The machine section of a save state.
void snes_saveload(Snes* snes, SaveLoadInfo* ctx);

// The HDMAEN value last written by the guest.
extern uint8_t g_ostraveil_last_hdmaen;

// Set by the engine's interpreter bridge while it drives the clock and the APU itself; HVBJOY
// polling then leaves the beam to the interpreter's own charge.
extern int32_t g_interp_apu_driving;
