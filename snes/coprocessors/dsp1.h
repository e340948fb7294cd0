// snes/coprocessors/dsp1.h
//
// The DSP-1: the maths coprocessor of some LoROM and HiROM boards, an NEC uPD77C25 running its own
// 2,048-word program from the player's firmware image. The core (dsp1.cpp) executes that program
// instruction by instruction, one DSP cycle each, caught up to the console's master clock at
// 7.6 MHz; the S-CPU talks to it through a data port and a status port. A second, high-level path
// (dsp1_hle.cpp) answers the chip's commands in fixed-point arithmetic without firmware; it is
// compiled in but only runs when a record's HLE-active flag is set, which nothing in the product
// does. Every entry point accepts a null record.
#pragma once
#include <cstdint>

struct SaveLoadInfo;

struct Dsp1Flags {
  uint8_t ov0, ov1, z, c, s0, s1;
};

struct Dsp1HostAccess {
  uint64_t master_time;
  uint8_t value, write, status, phase, command, input_bytes, output_bytes, spare;
};

// Filled by command 0x02, read by 0x06 and 0x0A.
struct Dsp1Projection {
  int16_t sin_aas, cos_aas, sin_azs, cos_azs;
  int16_t nx, ny, nz;
  int16_t gx, gy, gz;
  int16_t les_mantissa, les_exponent, les;
  int16_t ez_mantissa, ez_exponent;
  int16_t cos_azs_les;
  int16_t sec_azs_coefficient, sec_azs_exponent;
  int16_t valid;
};

// The HLE fields from the projection state on: the 104-byte seventh block of the save state.
struct Dsp1HleState {
  Dsp1Projection projection;  // 38 bytes
  int16_t inputs[7];
  int16_t outputs[4];
  uint8_t phase;  // 0 idle, 1 receiving, 2 sending, 3 failed
  uint8_t command;
  uint8_t argument_count, result_count;
  uint8_t input_bytes, output_bytes;
  uint8_t host_wrote;
  uint8_t failed_command;
  uint32_t busy;
  int16_t saved_inputs[7];
  uint8_t spare[2];
  uint64_t last_access_time;
  uint32_t access_seen;
  uint32_t spare2;
};
static_assert(sizeof(Dsp1HleState) == 104, "the HLE block of the save state is 104 bytes");

struct Dsp1 {
  uint32_t program_rom[2048];
  uint16_t data_rom[1024];
  uint16_t data_ram[256];
  uint16_t stack[16];
  uint16_t pc, rp, dp;
  uint8_t sp, spare;
  uint16_t si, so, k, l, m, n, a, b, tr, trb, dr;
  // P0, P1, EI, SIC, SOC, DRC, DMA, DRS, USF0, USF1, RQM, SIAK, SOAK, spare
  uint8_t p0, p1, ei, sic, soc, drc, dma, drs, usf0, usf1, rqm, siak, soak, status_spare;
  Dsp1Flags fa, fb;
  uint32_t firmware_loaded;
  uint32_t hle_active;
  uint32_t missing_firmware_notices;
  uint32_t busy;
  uint64_t last_master_time;
  uint32_t remainder;
  int64_t owed;
  uint64_t instructions;
  uint64_t host_reads, host_writes;
  uint64_t command_histogram[256];
  uint64_t timing_mark;
  uint8_t traced_command;
  uint16_t stage;
  uint16_t traced_inputs[7];
  uint8_t traced_input_count;
  Dsp1HostAccess host_trace[32];
  uint64_t host_trace_count;
  Dsp1HleState hle;
};

// Core (dsp1.cpp).
Dsp1* dsp1_create();
void dsp1_destroy(Dsp1* dsp1);
void dsp1_reset(Dsp1* dsp1);
void dsp1_sync(Dsp1* dsp1, uint64_t master_time);
uint8_t dsp1_read(Dsp1* dsp1, int port);
void dsp1_write(Dsp1* dsp1, int port, uint8_t value);
uint8_t dsp1_read_data_ram(Dsp1* dsp1, uint16_t address);
void dsp1_write_data_ram(Dsp1* dsp1, uint16_t address, uint8_t value);
void dsp1_saveload(Dsp1* dsp1, SaveLoadInfo* ctx);
uint16_t dsp1_sr(const Dsp1* dsp1);  // the packed status register
// Executes one instruction (the firmware must be loaded); for tests and the sync loop.
void dsp1_step(Dsp1* dsp1);

const char* dsp1_build_implementation();
uint32_t dsp1_firmware_loaded(const Dsp1* dsp1);
uint32_t dsp1_hle_active(const Dsp1* dsp1);
uint32_t dsp1_hle_failed(const Dsp1* dsp1);
uint32_t dsp1_hle_failed_command(const Dsp1* dsp1);
uint64_t dsp1_instructions_executed(const Dsp1* dsp1);
uint64_t dsp1_host_reads(const Dsp1* dsp1);
uint64_t dsp1_host_writes(const Dsp1* dsp1);
uint64_t dsp1_command_count(const Dsp1* dsp1, uint8_t command);

// Firmware (dsp1_firmware.cpp).
int dsp1_load_firmware(Dsp1* dsp1, const char* rom_path);
int dsp1_load_firmware_file(Dsp1* dsp1, const char* path);
// The byte order of an image from its first three bytes: true for little-endian words.
bool dsp1_firmware_is_little_endian(const uint8_t* first3);

// High-level path (dsp1_hle.cpp).
int dsp1_hle_command_shape(uint8_t command, int* arguments_out, int* results_out);
int dsp1_hle_execute_state(Dsp1Projection* state, uint8_t command, const int16_t* inputs,
                           int argument_count, int16_t* outputs, int output_capacity,
                           int* results_out);
int dsp1_hle_execute(uint8_t command, const int16_t* inputs, int argument_count, int16_t* outputs,
                     int capacity, int* results_out);
void dsp1_hle_run_command(Dsp1* dsp1);
void dsp1_hle_fail(Dsp1* dsp1, uint8_t command);
void dsp1_hle_state_reset(Dsp1* dsp1);
int16_t dsp1_sin(int16_t angle);
int16_t dsp1_cos(int16_t angle);
void inverse(int16_t coefficient, int16_t exponent, int16_t* coefficient_out, int16_t* exponent_out);
// The HLE port and clock (used by the core while HLE is active).
uint8_t dsp1_hle_read(Dsp1* dsp1);
void dsp1_hle_write(Dsp1* dsp1, uint8_t value);
void dsp1_hle_advance(Dsp1* dsp1, uint64_t cycles);
