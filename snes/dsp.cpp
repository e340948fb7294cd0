// snes/dsp.cpp
//
// The S-DSP, modelled per output sample rather than per DSP clock: one dsp_cycle does all eight
// voices' work for one stereo sample and decodes a whole BRR block (16 samples) when a voice's
// pitch counter wraps. Register writes take effect on the next sample; key-on and key-off are
// only looked at on every second sample, as on the hardware.
//
// The output ring has one producer (dsp_cycle on the emulation thread) and one consumer (the
// audio output on the SDL audio thread). Both hold the audio lock for every call, so the
// free-running counters are plain integers and nothing here locks or allocates per sample.
#include "snes/dsp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/dsp_shadow.h"
#include "snes/saveload.h"
#include "snes/snes_hooks.h"

const uint16_t gaussValues[512] = {
    0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000, 0x000,
    0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x001, 0x002, 0x002, 0x002, 0x002, 0x002,
    0x002, 0x002, 0x003, 0x003, 0x003, 0x003, 0x003, 0x004, 0x004, 0x004, 0x004, 0x004, 0x005, 0x005, 0x005, 0x005,
    0x006, 0x006, 0x006, 0x006, 0x007, 0x007, 0x007, 0x008, 0x008, 0x008, 0x009, 0x009, 0x009, 0x00A, 0x00A, 0x00A,
    0x00B, 0x00B, 0x00B, 0x00C, 0x00C, 0x00D, 0x00D, 0x00E, 0x00E, 0x00F, 0x00F, 0x00F, 0x010, 0x010, 0x011, 0x011,
    0x012, 0x013, 0x013, 0x014, 0x014, 0x015, 0x015, 0x016, 0x017, 0x017, 0x018, 0x018, 0x019, 0x01A, 0x01B, 0x01B,
    0x01C, 0x01D, 0x01D, 0x01E, 0x01F, 0x020, 0x020, 0x021, 0x022, 0x023, 0x024, 0x024, 0x025, 0x026, 0x027, 0x028,
    0x029, 0x02A, 0x02B, 0x02C, 0x02D, 0x02E, 0x02F, 0x030, 0x031, 0x032, 0x033, 0x034, 0x035, 0x036, 0x037, 0x038,
    0x03A, 0x03B, 0x03C, 0x03D, 0x03E, 0x040, 0x041, 0x042, 0x043, 0x045, 0x046, 0x047, 0x049, 0x04A, 0x04C, 0x04D,
    0x04E, 0x050, 0x051, 0x053, 0x054, 0x056, 0x057, 0x059, 0x05A, 0x05C, 0x05E, 0x05F, 0x061, 0x063, 0x064, 0x066,
    0x068, 0x06A, 0x06B, 0x06D, 0x06F, 0x071, 0x073, 0x075, 0x076, 0x078, 0x07A, 0x07C, 0x07E, 0x080, 0x082, 0x084,
    0x086, 0x089, 0x08B, 0x08D, 0x08F, 0x091, 0x093, 0x096, 0x098, 0x09A, 0x09C, 0x09F, 0x0A1, 0x0A3, 0x0A6, 0x0A8,
    0x0AB, 0x0AD, 0x0AF, 0x0B2, 0x0B4, 0x0B7, 0x0BA, 0x0BC, 0x0BF, 0x0C1, 0x0C4, 0x0C7, 0x0C9, 0x0CC, 0x0CF, 0x0D2,
    0x0D4, 0x0D7, 0x0DA, 0x0DD, 0x0E0, 0x0E3, 0x0E6, 0x0E9, 0x0EC, 0x0EF, 0x0F2, 0x0F5, 0x0F8, 0x0FB, 0x0FE, 0x101,
    0x104, 0x107, 0x10B, 0x10E, 0x111, 0x114, 0x118, 0x11B, 0x11E, 0x122, 0x125, 0x129, 0x12C, 0x130, 0x133, 0x137,
    0x13A, 0x13E, 0x141, 0x145, 0x148, 0x14C, 0x150, 0x153, 0x157, 0x15B, 0x15F, 0x162, 0x166, 0x16A, 0x16E, 0x172,
    0x176, 0x17A, 0x17D, 0x181, 0x185, 0x189, 0x18D, 0x191, 0x195, 0x19A, 0x19E, 0x1A2, 0x1A6, 0x1AA, 0x1AE, 0x1B2,
    0x1B7, 0x1BB, 0x1BF, 0x1C3, 0x1C8, 0x1CC, 0x1D0, 0x1D5, 0x1D9, 0x1DD, 0x1E2, 0x1E6, 0x1EB, 0x1EF, 0x1F3, 0x1F8,
    0x1FC, 0x201, 0x205, 0x20A, 0x20F, 0x213, 0x218, 0x21C, 0x221, 0x226, 0x22A, 0x22F, 0x233, 0x238, 0x23D, 0x241,
    0x246, 0x24B, 0x250, 0x254, 0x259, 0x25E, 0x263, 0x267, 0x26C, 0x271, 0x276, 0x27B, 0x280, 0x284, 0x289, 0x28E,
    0x293, 0x298, 0x29D, 0x2A2, 0x2A6, 0x2AB, 0x2B0, 0x2B5, 0x2BA, 0x2BF, 0x2C4, 0x2C9, 0x2CE, 0x2D3, 0x2D8, 0x2DC,
    0x2E1, 0x2E6, 0x2EB, 0x2F0, 0x2F5, 0x2FA, 0x2FF, 0x304, 0x309, 0x30E, 0x313, 0x318, 0x31D, 0x322, 0x326, 0x32B,
    0x330, 0x335, 0x33A, 0x33F, 0x344, 0x349, 0x34E, 0x353, 0x357, 0x35C, 0x361, 0x366, 0x36B, 0x370, 0x374, 0x379,
    0x37E, 0x383, 0x388, 0x38C, 0x391, 0x396, 0x39B, 0x39F, 0x3A4, 0x3A9, 0x3AD, 0x3B2, 0x3B7, 0x3BB, 0x3C0, 0x3C5,
    0x3C9, 0x3CE, 0x3D2, 0x3D7, 0x3DC, 0x3E0, 0x3E5, 0x3E9, 0x3ED, 0x3F2, 0x3F6, 0x3FB, 0x3FF, 0x403, 0x408, 0x40C,
    0x410, 0x415, 0x419, 0x41D, 0x421, 0x425, 0x42A, 0x42E, 0x432, 0x436, 0x43A, 0x43E, 0x442, 0x446, 0x44A, 0x44E,
    0x452, 0x455, 0x459, 0x45D, 0x461, 0x465, 0x468, 0x46C, 0x470, 0x473, 0x477, 0x47A, 0x47E, 0x481, 0x485, 0x488,
    0x48C, 0x48F, 0x492, 0x496, 0x499, 0x49C, 0x49F, 0x4A2, 0x4A6, 0x4A9, 0x4AC, 0x4AF, 0x4B2, 0x4B5, 0x4B7, 0x4BA,
    0x4BD, 0x4C0, 0x4C3, 0x4C5, 0x4C8, 0x4CB, 0x4CD, 0x4D0, 0x4D2, 0x4D5, 0x4D7, 0x4D9, 0x4DC, 0x4DE, 0x4E0, 0x4E3,
    0x4E5, 0x4E7, 0x4E9, 0x4EB, 0x4ED, 0x4EF, 0x4F1, 0x4F3, 0x4F5, 0x4F6, 0x4F8, 0x4FA, 0x4FB, 0x4FD, 0x4FF, 0x500,
    0x502, 0x503, 0x504, 0x506, 0x507, 0x508, 0x50A, 0x50B, 0x50C, 0x50D, 0x50E, 0x50F, 0x510, 0x511, 0x511, 0x512,
    0x513, 0x514, 0x514, 0x515, 0x516, 0x516, 0x517, 0x517, 0x517, 0x518, 0x518, 0x518, 0x518, 0x518, 0x519, 0x519,
};

const uint16_t rateValues[32] = {
    0,   2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,  48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};

static inline int clamp16(int v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// ARAM addresses wrap at 16 bits, also between the two bytes of a word.
static inline uint16_t aram_read16(const uint8_t* aram, uint16_t addr) {
  return static_cast<uint16_t>(aram[addr] | aram[static_cast<uint16_t>(addr + 1)] << 8);
}

static inline void aram_write16(uint8_t* aram, uint16_t addr, uint16_t value) {
  aram[addr] = static_cast<uint8_t>(value);
  aram[static_cast<uint16_t>(addr + 1)] = static_cast<uint8_t>(value >> 8);
}

// Address of a source's entry in the sample directory: start address, then loop address.
static inline uint16_t directory_entry(const Dsp* dsp, const DspVoice* v) {
  return static_cast<uint16_t>(dsp->directory + 4 * v->source);
}

// ---------------------------------------------------------------------------------------------
// BRR decoding

static inline int brr_sample(int nibble, int shift, int filter, int p1, int p2) {
  int s = shift <= 12 ? (nibble << shift) >> 1 : (nibble < 0 ? -2048 : 0);
  switch (filter) {
    case 1: s += p1 + ((-p1) >> 4); break;
    case 2: s += 2 * p1 + ((-3 * p1) >> 5) - p2 + (p2 >> 4); break;
    case 3: s += 2 * p1 + ((-13 * p1) >> 6) - p2 + ((3 * p2) >> 4); break;
    default: break;
  }
  // Clamp to 16 bits, then keep 15: the doubled value wraps, so 32767 becomes -1.
  s = clamp16(s);
  return static_cast<int16_t>(static_cast<uint16_t>(s << 1)) >> 1;
}

// Runs when the voice's pitch counter wraps: moves on to the next block (or to the loop address
// after an END block) and decodes its 16 samples into decode[3..18].
static void dsp_decodeBlock(Dsp* dsp, DspVoice* v, int index) {
  const uint8_t* aram = dsp->aram;
  v->decode[0] = v->decode[16];
  v->decode[1] = v->decode[17];
  v->decode[2] = v->decode[18];
  if (v->header_flags & 1) {
    v->brr_address = aram_read16(aram, static_cast<uint16_t>(directory_entry(dsp, v) + 2));
    dsp->regs[0x7C] |= static_cast<uint8_t>(1 << index);
    if (v->header_flags == 1) {  // END without LOOP: the voice falls silent but keeps decoding
      v->envelope_state = kDspEnvRelease;
      v->envelope_level = 0;
    }
  }
  uint16_t addr = v->brr_address;
  const uint8_t header = aram[addr++];
  v->header_flags = header & 3;
  const int filter = (header >> 2) & 3;
  const int shift = header >> 4;
  int p1 = v->prev1;
  int p2 = v->prev2;
  int16_t* out = v->decode + 3;
  for (int i = 0; i < 16; i += 2) {
    const uint8_t byte = aram[addr++];
    int s = brr_sample(static_cast<int8_t>(byte) >> 4, shift, filter, p1, p2);
    out[i] = static_cast<int16_t>(s);
    p2 = p1;
    p1 = s;
    s = brr_sample(static_cast<int8_t>(byte << 4) >> 4, shift, filter, p1, p2);
    out[i + 1] = static_cast<int16_t>(s);
    p2 = p1;
    p1 = s;
  }
  v->brr_address = addr;
  v->prev1 = static_cast<int16_t>(p1);
  v->prev2 = static_cast<int16_t>(p2);
}

// ---------------------------------------------------------------------------------------------
// One voice

static inline int dsp_interpolate(const DspVoice* v) {
  const int k = v->pitch_counter >> 12;
  const int i = (v->pitch_counter >> 4) & 255;
  const int16_t* b = v->decode + k;
  int t = (gaussValues[255 - i] * b[0]) >> 10;
  t += (gaussValues[511 - i] * b[1]) >> 10;
  t += (gaussValues[256 + i] * b[2]) >> 10;
  t = static_cast<int16_t>(t);  // the first three taps wrap, the last one saturates
  t += (gaussValues[i] * b[3]) >> 10;
  return clamp16(t) >> 1;
}

static void dsp_keyOn(Dsp* dsp, DspVoice* v) {
  v->key_on_pending = 0;
  v->header_flags = 0;
  v->brr_address = aram_read16(dsp->aram, directory_entry(dsp, v));
  memset(v->decode, 0, sizeof(v->decode));
  v->envelope_level = 0;
  v->envelope_state = kDspEnvAttack;
}

static inline int exponential_decrease(int level) { return (level - 1) - ((level - 1) >> 8); }

// The rate-driven envelope modes (ADSR, and GAIN other than direct); returns the new level.
static int dsp_envelopeStep(DspVoice* v, int level) {
  const uint8_t state = v->envelope_state;
  uint16_t period;
  if (v->gain_active) {
    period = v->gain_period;
  } else {
    period = state == kDspEnvAttack ? v->attack_period
           : state == kDspEnvDecay  ? v->decay_period
                                    : v->sustain_period;
  }
  if (period == 0) return level;
  if (++v->envelope_counter < period) return level;
  v->envelope_counter = 0;

  if (!v->gain_active) {
    if (state == kDspEnvAttack) {
      level += v->attack_period == 1 ? 1024 : 32;
      if (level >= 0x7E0) v->envelope_state = kDspEnvDecay;
      if (level >= 0x800) level = 0x7FF;
    } else {
      level = exponential_decrease(level);
      if (state == kDspEnvDecay && level < v->sustain_level) v->envelope_state = kDspEnvSustain;
    }
    return level;
  }

  switch (v->gain_mode & 3) {
    case 0: level = level >= 32 ? level - 32 : 0; break;
    case 1: level = exponential_decrease(level); break;
    case 2: level = level + 32 > 0x7FF ? 0x7FF : level + 32; break;
    default:
      level += level < 0x600 ? 32 : 8;
      if (level > 0x7FF) level = 0x7FF;
      break;
  }
  // The ADSR states keep advancing underneath GAIN, so a later switch back to ADSR continues
  // from where the level now is.
  if (state == kDspEnvAttack && level >= 0x7E0) v->envelope_state = kDspEnvDecay;
  else if (state == kDspEnvDecay && level < v->sustain_level) v->envelope_state = kDspEnvSustain;
  return level;
}

static inline int fir_filter(const int16_t* history, int newest, const int8_t* c) {
  int sum = 0;
  for (int t = 0; t < 7; t++) {  // tap 0 is the oldest sample
    const int term = static_cast<int16_t>((history[(newest + 1 + t) & 7] * c[t]) >> 6);
    sum = static_cast<int16_t>(sum + term);
  }
  return clamp16(sum + ((history[newest] * c[7]) >> 6));
}

static void dsp_stepNoise(Dsp* dsp) {
  if (++dsp->noise_counter < dsp->noise_period) return;
  dsp->noise_counter = 0;
  const int v = dsp->noise_value & 0x7FFF;
  const int next = (((v ^ (v >> 1)) & 1) << 14) | (v >> 1);
  dsp->noise_value = static_cast<int16_t>(static_cast<uint16_t>(next << 1)) >> 1;
}

static void dsp_pushFrame(Dsp* dsp, int left, int right) {
  DspOutputRing* ring = &dsp->ring;
  int dropped = 1;
  if (ring->write - ring->read < kDspRingFrames) {
    int16_t* slot = ring->frames[ring->write & kDspRingMask];
    slot[0] = static_cast<int16_t>(left);
    slot[1] = static_cast<int16_t>(right);
    ring->write++;
    dropped = 0;
  }
  if (g_snes_trace_hooks.audio_sample)
    g_snes_trace_hooks.audio_sample(static_cast<int16_t>(left), static_cast<int16_t>(right),
                                    dropped, ring->write - ring->read);
}

// One sample. With every voice at rest (kAllQuiet) the voices add nothing and are not visited;
// the rest is the same.
template <bool kAllQuiet>
[[gnu::always_inline]] static inline void dsp_sample(Dsp* dsp) {
  uint8_t* aram = dsp->aram;
  const bool key_sample = dsp->odd_sample != 0;
  int main_l = 0, main_r = 0, echo_l = 0, echo_r = 0;

  for (int index = 0; index < (kAllQuiet ? 0 : 8); index++) {
    if (dsp->quiet >> index & 1) continue;
    DspVoice* v = &dsp->voice[index];

    int step = v->pitch;
    if (index > 0 && v->pitch_mod) {
      step = (((dsp->voice[index - 1].last_output >> 4) + 0x400) * step) >> 10;
      if (static_cast<uint16_t>(step) > 0x3FFF) step = 0x3FFF;
    }
    if (v->pitch_counter + step > 0xFFFF) dsp_decodeBlock(dsp, v, index);
    v->pitch_counter = static_cast<uint16_t>(v->pitch_counter + step);

    // The input is the sample before a key-on restarts the voice; but for that, nothing below
    // touches what it is made of, so it is only made where the level lets it count.
    const bool keys_on = key_sample && !v->key_off && v->key_on_pending;
    if (!keys_on && v->envelope_level == 0 &&
        (v->envelope_state == kDspEnvRelease || dsp->soft_reset)) {
      // Silent and staying silent: released (by key-off or soft reset) at level 0, no output.
      v->envelope_state = kDspEnvRelease;
      dsp->regs[index * 16 + 8] = 0;
      dsp->regs[index * 16 + 9] = 0;
      v->last_output = 0;
      // Nothing moves any more once the pitch counter stands and no key-on waits.
      if (step == 0 && (!v->key_on_pending || v->key_off))
        dsp->quiet = static_cast<uint8_t>(dsp->quiet | 1u << index);
      continue;
    }
    int input = 0;
    if (keys_on) input = v->noise_on ? dsp->noise_value : dsp_interpolate(v);

    if (key_sample) {
      if (v->key_off) v->envelope_state = kDspEnvRelease;
      else if (v->key_on_pending) dsp_keyOn(dsp, v);
    }
    int level = v->envelope_level;
    if (dsp->soft_reset) {
      v->envelope_state = kDspEnvRelease;
      level = 0;
    }
    if (v->envelope_state == kDspEnvRelease) {
      level = level >= 8 ? level - 8 : 0;
    } else if (v->gain_active && v->direct_gain) {
      level = v->direct_gain_value;
    } else {
      level = dsp_envelopeStep(v, level);
    }
    v->envelope_level = static_cast<uint16_t>(level);

    if (!keys_on && level != 0) input = v->noise_on ? dsp->noise_value : dsp_interpolate(v);
    const int output = (level * input) >> 11;
    dsp->regs[index * 16 + 8] = static_cast<uint8_t>(level >> 4);
    dsp->regs[index * 16 + 9] = static_cast<uint8_t>(output >> 7);
    v->last_output = static_cast<int16_t>(output);

    const int out_l = (v->volume_left * output) >> 6;
    const int out_r = (v->volume_right * output) >> 6;
    main_l = clamp16(main_l + out_l);
    main_r = clamp16(main_r + out_r);
    if (v->echo_on) {
      echo_l = clamp16(echo_l + out_l);
      echo_r = clamp16(echo_r + out_r);
    }
  }

  main_l = clamp16((dsp->master_volume_left * main_l) >> 7);
  main_r = clamp16((dsp->master_volume_right * main_r) >> 7);
  if (dsp->shadow) dsp_shadow_process(dsp->shadow, dsp, main_l, main_r, &main_l, &main_r);

  // Echo: read the oldest frame of the buffer into the FIR history, filter, then write the new
  // echo input over that same frame.
  const uint16_t a = static_cast<uint16_t>(dsp->echo_address + 4 * dsp->echo_offset);
  const int newest = dsp->fir_index & 7;
  const int16_t oldest_l = static_cast<int16_t>(aram_read16(aram, a));
  const int16_t oldest_r = static_cast<int16_t>(aram_read16(aram, static_cast<uint16_t>(a + 2)));
  dsp->fir_left[newest] = static_cast<int16_t>(oldest_l >> 1);
  dsp->fir_right[newest] = static_cast<int16_t>(oldest_r >> 1);
  uint64_t coefficients;
  memcpy(&coefficients, dsp->fir_coeff, sizeof(coefficients));
  int fir_l = 0, fir_r = 0;  // a filter of zeros gives 0 whatever its history
  if (coefficients != 0) {
    fir_l = fir_filter(dsp->fir_left, newest, dsp->fir_coeff) & ~1;
    fir_r = fir_filter(dsp->fir_right, newest, dsp->fir_coeff) & ~1;
  }
  if (dsp->echo_writes) {
    const int in_l = clamp16(echo_l + ((fir_l * dsp->echo_feedback) >> 7)) & ~1;
    const int in_r = clamp16(echo_r + ((fir_r * dsp->echo_feedback) >> 7)) & ~1;
    aram_write16(aram, a, static_cast<uint16_t>(in_l));
    aram_write16(aram, static_cast<uint16_t>(a + 2), static_cast<uint16_t>(in_r));
  }
  dsp->echo_offset++;
  dsp->fir_index = static_cast<uint8_t>((newest + 1) & 7);
  if (--dsp->echo_remaining == 0) {
    dsp->echo_offset = 0;
    dsp->echo_remaining = dsp->echo_length;
  }

  int left = 0, right = 0;
  if (!dsp->mute) {
    left = clamp16(main_l + ((dsp->echo_volume_left * fir_l) >> 7));
    right = clamp16(main_r + ((dsp->echo_volume_right * fir_r) >> 7));
  }

  if (dsp->noise_period) dsp_stepNoise(dsp);
  dsp_pushFrame(dsp, left, right);
  dsp->odd_sample ^= 1;
}

void dsp_cycle(Dsp* dsp) {
  if (dsp->quiet == 0xFF) {
    dsp_sample<true>(dsp);
  } else {
    dsp_sample<false>(dsp);
  }
}

void dsp_run(Dsp* dsp, uint32_t count) {
  // Only a register write wakes a voice at rest, and none comes while this runs.
  uint32_t i = 0;
  for (; i < count && dsp->quiet != 0xFF; i++) dsp_sample<false>(dsp);
  for (; i < count; i++) dsp_sample<true>(dsp);
}

// ---------------------------------------------------------------------------------------------
// Registers

uint8_t dsp_read(Dsp* dsp, uint8_t addr) { return dsp->regs[addr & 0x7F]; }

static void dsp_writeGlobal(Dsp* dsp, uint8_t addr, uint8_t value) {
  switch (addr) {
    case 0x0C: dsp->master_volume_left = static_cast<int8_t>(value); break;
    case 0x1C: dsp->master_volume_right = static_cast<int8_t>(value); break;
    case 0x2C: dsp->echo_volume_left = static_cast<int8_t>(value); break;
    case 0x3C: dsp->echo_volume_right = static_cast<int8_t>(value); break;
    case 0x0D: dsp->echo_feedback = static_cast<int8_t>(value); break;
    case 0x2D:
      for (int v = 0; v < 8; v++) dsp->voice[v].pitch_mod = (value >> v) & 1;
      break;
    case 0x3D:
      for (int v = 0; v < 8; v++) dsp->voice[v].noise_on = (value >> v) & 1;
      break;
    case 0x4C:  // a 0 bit also cancels a key-on that has not been acted on yet
      for (int v = 0; v < 8; v++) dsp->voice[v].key_on_pending = (value >> v) & 1;
      break;
    case 0x5C:
      for (int v = 0; v < 8; v++) dsp->voice[v].key_off = (value >> v) & 1;
      break;
    case 0x4D:
      for (int v = 0; v < 8; v++) dsp->voice[v].echo_on = (value >> v) & 1;
      break;
    case 0x5D: dsp->directory = static_cast<uint16_t>(value << 8); break;
    case 0x6C:
      dsp->soft_reset = (value >> 7) & 1;
      dsp->mute = (value >> 6) & 1;
      dsp->echo_writes = !(value & 0x20);
      dsp->noise_period = rateValues[value & 31];
      break;
    case 0x6D: dsp->echo_address = static_cast<uint16_t>(value << 8); break;
    case 0x7D:  // EDL 0 still leaves one frame at ESA
      dsp->echo_length = (value & 15) ? static_cast<uint16_t>((value & 15) * 512) : 1;
      break;
    default: break;
  }
}

// A voice's own registers $x0-$x7 as the sample step reads them. GAIN keeps two readings: a
// direct value (bit 7 clear) and a mode with its rate (bit 7 set); a write changes only the one
// it selects, as the other is not looked at until a later write selects it again.
static void dsp_decodeVoiceRegister(DspVoice* v, uint8_t reg, uint8_t value) {
  switch (reg) {
    case 0x0: v->volume_left = static_cast<int8_t>(value); break;
    case 0x1: v->volume_right = static_cast<int8_t>(value); break;
    case 0x2: v->pitch = static_cast<uint16_t>((v->pitch & 0x3F00) | value); break;
    case 0x3: v->pitch = static_cast<uint16_t>(((value << 8) & 0x3FFF) | (v->pitch & 0xFF)); break;
    case 0x4: v->source = value; break;
    case 0x5:
      v->attack_period = rateValues[(value & 15) * 2 + 1];
      v->decay_period = rateValues[((value >> 4) & 7) * 2 + 16];
      v->gain_active = !(value & 0x80);
      break;
    case 0x6:
      v->sustain_period = rateValues[value & 31];
      v->sustain_level = static_cast<uint16_t>(((value >> 5) + 1) * 256);
      break;
    case 0x7:
      v->direct_gain = !(value & 0x80);
      if (value & 0x80) {
        v->gain_mode = (value >> 5) & 3;
        v->gain_period = rateValues[value & 31];
      } else {
        v->direct_gain_value = static_cast<uint16_t>(value * 16);
      }
      break;
    default: break;
  }
}

// Every field of the voices that a register sets, read again from the registers: after a reset
// (whose zeroed registers mean GAIN mode with a direct GAIN of 0, not an ADSR attack that never
// moves) and after a load, whose block may come from a build that left them out of step. Key-on
// is not among them: KON keeps its byte after the key-on it asked for has been acted on.
static void dsp_decodeVoiceRegisters(Dsp* dsp) {
  const uint8_t* r = dsp->regs;
  for (int index = 0; index < 8; index++) {
    DspVoice* v = &dsp->voice[index];
    for (uint8_t reg = 0; reg < 8; reg++) dsp_decodeVoiceRegister(v, reg, r[index * 16 + reg]);
    v->pitch_mod = (r[0x2D] >> index) & 1;
    v->noise_on = (r[0x3D] >> index) & 1;
    v->echo_on = (r[0x4D] >> index) & 1;
    v->key_off = (r[0x5C] >> index) & 1;
  }
}

void dsp_write(Dsp* dsp, uint8_t addr, uint8_t value) {
  if (g_snes_trace_hooks.audio_dsp_reg_write) g_snes_trace_hooks.audio_dsp_reg_write(addr, value);
  if (addr >= 0x80) return;
  dsp->quiet = 0;
  switch (addr & 0x0F) {
    case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
      dsp_decodeVoiceRegister(&dsp->voice[addr >> 4], addr & 0x0F, value);
      break;
    case 0xF: dsp->fir_coeff[addr >> 4] = static_cast<int8_t>(value); break;
    case 0xC:
    case 0xD: dsp_writeGlobal(dsp, addr, value); break;
    default: break;  // ENVX, OUTX and the unassigned registers only keep the byte
  }
  dsp->regs[addr] = addr == 0x7C ? 0 : value;  // any write to ENDX clears it
}

// ---------------------------------------------------------------------------------------------
// Life cycle

Dsp* dsp_init(uint8_t* aram) {
  Dsp* dsp = static_cast<Dsp*>(calloc(1, sizeof(Dsp)));
  if (!dsp) return nullptr;
  dsp->aram = aram;
  dsp->shadow = dsp_shadow_create();
  return dsp;
}

void dsp_free(Dsp* dsp) {
  if (!dsp) return;
  dsp_shadow_free(dsp->shadow);
  free(dsp);
}

void dsp_reset(Dsp* dsp) {
  uint8_t* aram = dsp->aram;
  DspShadow* shadow = dsp->shadow;
  memset(dsp, 0, sizeof(*dsp));
  dsp->aram = aram;
  dsp->shadow = shadow;
  dsp->regs[0x7C] = 0xFF;
  // FLG reads back what the reset put in force: soft reset, mute, echo writes off.
  dsp->regs[0x6C] = 0xE0;
  dsp->mute = 1;
  dsp->soft_reset = 1;
  dsp->noise_value = static_cast<int16_t>(0xC000);
  dsp->echo_length = 1;
  dsp->echo_remaining = 1;
  dsp_decodeVoiceRegisters(dsp);
}

// ---------------------------------------------------------------------------------------------
// Save state: one fixed little-endian block. The same field list is used in both directions so
// the two can never disagree about an offset.

namespace {

struct DspBlockCodec {
  uint8_t* block;
  bool store;  // true: record -> block; false: block -> record

  void field(size_t off, uint8_t& x) {
    if (store) block[off] = x;
    else x = block[off];
  }
  void field(size_t off, int8_t& x) {
    uint8_t u = static_cast<uint8_t>(x);
    field(off, u);
    x = static_cast<int8_t>(u);
  }
  void field(size_t off, uint16_t& x) {
    if (store) {
      block[off] = static_cast<uint8_t>(x);
      block[off + 1] = static_cast<uint8_t>(x >> 8);
    } else {
      x = static_cast<uint16_t>(block[off] | block[off + 1] << 8);
    }
  }
  void field(size_t off, int16_t& x) {
    uint16_t u = static_cast<uint16_t>(x);
    field(off, u);
    x = static_cast<int16_t>(u);
  }
  void field(size_t off, uint32_t& x) {
    uint16_t lo = static_cast<uint16_t>(x), hi = static_cast<uint16_t>(x >> 16);
    field(off, lo);
    field(off + 2, hi);
    x = lo | static_cast<uint32_t>(hi) << 16;
  }
  template <typename T, size_t N>
  void field(size_t off, T (&array)[N]) {
    for (size_t i = 0; i < N; i++) field(off + i * sizeof(T), array[i]);
  }
};

}  // namespace

static void dsp_codeVoice(DspBlockCodec& c, size_t base, DspVoice& v) {
  c.field(base + 0, v.pitch);
  c.field(base + 2, v.pitch_counter);
  c.field(base + 4, v.pitch_mod);
  c.field(base + 6, v.decode);
  c.field(base + 44, v.source);
  c.field(base + 46, v.brr_address);
  c.field(base + 48, v.header_flags);
  c.field(base + 50, v.prev1);
  c.field(base + 52, v.prev2);
  c.field(base + 54, v.noise_on);
  c.field(base + 56, v.attack_period);
  c.field(base + 58, v.decay_period);
  c.field(base + 60, v.sustain_period);
  c.field(base + 62, v.gain_period);
  c.field(base + 64, v.envelope_counter);
  c.field(base + 66, v.envelope_state);
  c.field(base + 68, v.sustain_level);
  c.field(base + 70, v.gain_active);
  c.field(base + 71, v.gain_mode);
  c.field(base + 72, v.direct_gain);
  c.field(base + 74, v.direct_gain_value);
  c.field(base + 76, v.envelope_level);
  c.field(base + 78, v.key_on_pending);
  c.field(base + 79, v.key_off);
  c.field(base + 80, v.last_output);
  c.field(base + 82, v.volume_left);
  c.field(base + 83, v.volume_right);
  c.field(base + 84, v.echo_on);
}

static void dsp_codeBlock(DspBlockCodec& c, Dsp* dsp) {
  c.field(0, dsp->regs);
  for (int v = 0; v < 8; v++) dsp_codeVoice(c, 128 + 86 * v, dsp->voice[v]);
  c.field(816, dsp->directory);
  c.field(818, dsp->odd_sample);
  c.field(819, dsp->mute);
  c.field(820, dsp->soft_reset);
  c.field(821, dsp->master_volume_left);
  c.field(822, dsp->master_volume_right);
  c.field(824, dsp->noise_value);
  c.field(826, dsp->noise_period);
  c.field(828, dsp->noise_counter);
  c.field(830, dsp->echo_writes);
  c.field(831, dsp->echo_volume_left);
  c.field(832, dsp->echo_volume_right);
  c.field(833, dsp->echo_feedback);
  c.field(834, dsp->echo_address);
  c.field(836, dsp->echo_length);
  c.field(838, dsp->echo_remaining);
  c.field(840, dsp->echo_offset);
  c.field(842, dsp->fir_index);
  c.field(843, dsp->fir_coeff);
  c.field(852, dsp->fir_left);
  c.field(868, dsp->fir_right);
  c.field(884, dsp->ring.frames);
  c.field(33652, dsp->ring.write);
  c.field(33656, dsp->ring.read);
}

// A state file is outside input: keep the values the sample step indexes with in range.
static void dsp_sanitizeLoaded(Dsp* dsp) {
  dsp->fir_index &= 7;
  for (DspVoice& v : dsp->voice) {
    v.gain_mode &= 3;
    if (v.envelope_level > 0x7FF) v.envelope_level = 0x7FF;
  }
  // A ring claiming more frames than it holds would never drain: every new sample would be
  // dropped as if the ring were full, and the audio output would play stale slots for hours.
  const uint32_t held = dsp->ring.write - dsp->ring.read;
  if (held > kDspRingFrames) {
    fprintf(stderr, "[dsp] loaded output ring claims %u frames; ring emptied\n", held);
    dsp->ring.read = dsp->ring.write;
  }
}

void dsp_saveload(Dsp* dsp, SaveLoadInfo* ctx) {
  // Fill the block from the record, let the stream write it out or overwrite it, and take it
  // back into the record only when the stream loaded it.
  static_assert(884 + sizeof(DspOutputRing::frames) + 12 == kDspSaveBlockSize);
  static uint8_t block[kDspSaveBlockSize];  // emulation thread, under the audio lock
  memset(block, 0, sizeof(block));
  DspBlockCodec store{block, true};
  dsp_codeBlock(store, dsp);
  saveload_transfer(ctx, block, sizeof(block));
  if (!saveload_loading(ctx)) return;
  DspBlockCodec load{block, false};
  dsp_codeBlock(load, dsp);
  dsp_decodeVoiceRegisters(dsp);
  dsp_sanitizeLoaded(dsp);
  dsp->quiet = 0;
}

// ---------------------------------------------------------------------------------------------
// Output ring

uint32_t dsp_available(const Dsp* dsp) { return dsp->ring.write - dsp->ring.read; }

uint32_t dsp_output_ring_read(const Dsp* dsp) { return dsp ? dsp->ring.read : 0; }

void dsp_peek(const Dsp* dsp, uint32_t offset, int16_t* left, int16_t* right) {
  const int16_t* slot = dsp->ring.frames[(dsp->ring.read + offset) & kDspRingMask];
  *left = slot[0];
  *right = slot[1];
}

void dsp_advance(Dsp* dsp, uint32_t n) {
  const uint32_t available = dsp_available(dsp);
  const uint32_t k = n < available ? n : available;
  if (k == 0) return;
  const uint32_t old_read = dsp->ring.read;
  dsp->ring.read += k;
  if (g_snes_trace_hooks.audio_consume)
    g_snes_trace_hooks.audio_consume(old_read, k, available - k);
}

uint32_t dsp_getSamples(Dsp* dsp, int16_t* out, uint32_t count) {
  if (count == 0) return 0;
  const uint32_t available = dsp_available(dsp);
  const uint32_t k = count < available ? count : available;
  const uint32_t old_read = dsp->ring.read;
  for (uint32_t i = 0; i < k; i++) {
    const int16_t* slot = dsp->ring.frames[(old_read + i) & kDspRingMask];
    out[2 * i] = slot[0];
    out[2 * i + 1] = slot[1];
  }
  dsp->ring.read += k;
  if (g_snes_trace_hooks.audio_consume)
    g_snes_trace_hooks.audio_consume(old_read, k, available - k);
  return k;
}

uint32_t dsp_trimSamples(Dsp* dsp, uint32_t keep) {
  const uint32_t available = dsp_available(dsp);
  if (available <= keep) return 0;
  const uint32_t dropped = available - keep;
  dsp->ring.read += dropped;
  return dropped;
}

uint32_t dsp_output_ring_write(const Dsp* dsp) { return dsp ? dsp->ring.write : 0; }

void dsp_output_ring_set_write(Dsp* dsp, uint32_t w) {
  if (!dsp) return;
  // Never behind what the consumer has already taken.
  dsp->ring.write = static_cast<int32_t>(w - dsp->ring.read) < 0 ? dsp->ring.read : w;
}

void dsp_output_ring_save(const Dsp* dsp, DspOutputRing* buffer) {
  if (dsp && buffer) memcpy(buffer, &dsp->ring, sizeof(*buffer));
}

void dsp_output_ring_restore(Dsp* dsp, const DspOutputRing* buffer) {
  if (dsp && buffer) memcpy(&dsp->ring, buffer, sizeof(*buffer));
}
