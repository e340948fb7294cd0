// snes/dsp.h
//
// The S-DSP: eight BRR voices with gaussian interpolation, ADSR/GAIN envelopes, noise, pitch
// modulation, the echo unit with its 8-tap FIR filter (buffer in ARAM), and the output ring that
// the audio output drains on the SDL audio thread.
// Every function except dsp_init and dsp_free is called with the audio lock held.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadInfo;
struct DspShadow;

constexpr uint32_t kDspRingFrames = 8192;
constexpr uint32_t kDspRingMask = kDspRingFrames - 1;
constexpr size_t kDspSaveBlockSize = 33664;

// Envelope states of a voice (3 is unused by the hardware model).
enum : uint8_t {
  kDspEnvAttack = 0,
  kDspEnvDecay = 1,
  kDspEnvSustain = 2,
  kDspEnvRelease = 4,
};

// The published gaussian interpolation table and the envelope/noise rate table, the latter as
// periods in samples (0 = never).
extern const uint16_t gaussValues[512];
extern const uint16_t rateValues[32];

// 8,192 stereo frames with free-running counters: slot of counter c is c & 8191, frames
// available = write - read. The snapshot code keeps copies of this exact image.
struct DspOutputRing {
  int16_t frames[kDspRingFrames][2];  // left, right
  uint32_t write;
  uint32_t read;
};
static_assert(sizeof(DspOutputRing) == 32776, "ring image size is part of the snapshot code");

struct DspVoice {
  uint16_t pitch;          // 14 bits
  uint16_t pitch_counter;  // bits 12-15: sample in the block, bits 4-11: interpolation position
  uint8_t pitch_mod;
  int16_t decode[19];  // 0-2: last three of the previous block, 3-18: the current block
  uint8_t source;
  uint16_t brr_address;  // next byte to read
  uint8_t header_flags;  // low 2 bits of the last block header: bit 0 END, bit 1 LOOP
  int16_t prev1;         // filter history carried from block to block
  int16_t prev2;
  uint8_t noise_on;
  uint16_t attack_period;
  uint16_t decay_period;
  uint16_t sustain_period;
  uint16_t gain_period;
  uint16_t envelope_counter;
  uint8_t envelope_state;
  uint16_t sustain_level;  // (SL + 1) * 256
  uint8_t gain_active;     // ADSR1 bit 7 clear
  uint8_t gain_mode;       // 0-3
  uint8_t direct_gain;     // GAIN bit 7 clear
  uint16_t direct_gain_value;
  uint16_t envelope_level;  // 0-$7FF
  uint8_t key_on_pending;
  uint8_t key_off;
  int16_t last_output;  // enveloped sample: next voice's pitch modulation and the echo mix
  int8_t volume_left;
  int8_t volume_right;
  uint8_t echo_on;
};

struct Dsp {
  uint8_t* aram;       // the audio unit's 64 KiB, not owned
  DspShadow* shadow;   // null unless the shadow mixer was armed
  uint8_t regs[128];   // last written values; ENVX, OUTX and ENDX are kept by the sample step
  DspVoice voice[8];
  uint16_t directory;  // DIR << 8
  uint8_t odd_sample;  // key-on/key-off act only when this is 1
  uint8_t mute;
  uint8_t soft_reset;
  int8_t master_volume_left;
  int8_t master_volume_right;
  int16_t noise_value;  // 15-bit LFSR, sign-extended
  uint16_t noise_period;
  uint16_t noise_counter;
  uint8_t echo_writes;  // FLG bit 5 clear
  int8_t echo_volume_left;
  int8_t echo_volume_right;
  int8_t echo_feedback;
  uint16_t echo_address;    // ESA << 8
  uint16_t echo_length;     // in 4-byte frames
  uint16_t echo_remaining;  // frames left before the offset returns to 0
  uint16_t echo_offset;     // frames from the buffer start
  uint8_t fir_index;        // 0-7, slot of the newest history entry
  int8_t fir_coeff[8];
  int16_t fir_left[8];
  int16_t fir_right[8];
  // Voices that are silent, released, at pitch 0 and with no key-on to act on, whose sample
  // changes nothing until a register is written. Worked out again after every write and every
  // load; not part of any state.
  uint8_t quiet;
  DspOutputRing ring;
};

Dsp* dsp_init(uint8_t* aram);
void dsp_free(Dsp* dsp);
void dsp_reset(Dsp* dsp);
void dsp_cycle(Dsp* dsp);  // one stereo sample (every 32 SPC700 cycles)
void dsp_run(Dsp* dsp, uint32_t count);  // count samples, as count dsp_cycle calls make them
uint8_t dsp_read(Dsp* dsp, uint8_t addr);
void dsp_write(Dsp* dsp, uint8_t addr, uint8_t value);
void dsp_saveload(Dsp* dsp, SaveLoadInfo* ctx);  // the 33,664-byte block, ring included

// The ARAM bytes that the echo unit may write from the next sample on, for as long as no
// register changes: `size` bytes from `start` (wrapping at 16 bits); size 0 while echo writes
// are off. The offset runs on to where it now ends (offset + remaining), then 0 .. length over
// and over.
inline void dsp_echoWriteSpan(const Dsp* dsp, uint16_t* start, uint32_t* size) {
  *start = dsp->echo_address;
  if (!dsp->echo_writes) {
    *size = 0;
    return;
  }
  const uint32_t run = uint32_t(dsp->echo_offset) + dsp->echo_remaining;
  const uint32_t frames = run > dsp->echo_length ? run : dsp->echo_length;
  *size = frames >= 0x4000 ? 0x10000 : 4 * frames;
}

// Output ring.
uint32_t dsp_available(const Dsp* dsp);
void dsp_peek(const Dsp* dsp, uint32_t offset, int16_t* left, int16_t* right);
void dsp_advance(Dsp* dsp, uint32_t n);
uint32_t dsp_getSamples(Dsp* dsp, int16_t* out, uint32_t count);
uint32_t dsp_trimSamples(Dsp* dsp, uint32_t keep);
uint32_t dsp_output_ring_write(const Dsp* dsp);
uint32_t dsp_output_ring_read(const Dsp* dsp);  // 0 for a null Dsp
void dsp_output_ring_set_write(Dsp* dsp, uint32_t w);
void dsp_output_ring_save(const Dsp* dsp, DspOutputRing* buffer);
void dsp_output_ring_restore(Dsp* dsp, const DspOutputRing* buffer);
