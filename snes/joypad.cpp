// snes/joypad.cpp
//
// Controllers and multitaps. The Snes record keeps the pad words of ports 1 and 2 that the
// runtime writes every frame and its own serial latch; this module keeps the eight pads, the
// multitaps and the shift state of both read paths (manual serial and the automatic read).
// Without a multitap the live pad words come from the Snes record; with one they come from the
// eight pads here, which the runtime fills through joypad_set_pad.
//
// A console reset does not unplug anything: the multitaps stay, and so does a seat that was
// unplugged on purpose (the game leaves its fifth seat empty before the machine's first hard
// reset). The reset marks the seats of the multitaps connected except those; plugging a multitap
// in fills all of its seats again. The unplugged seats are configuration, like the multitaps,
// and are not part of the saved state.
#include "snes/joypad.h"

#include <cstring>

#include "snes/saveload.h"
#include "snes/snes.h"

static JoypadState s_joy;
static uint8_t s_unplugged;  // bit n: pad n was unplugged by joypad_set_connected

namespace {

constexpr int kNoPad = -1;

// Bit-index slots: a multitap port keeps one per I/O-bit level.
int index_slot(int port, bool iobit) { return port * 2 + (iobit ? 0 : 1); }

// The pads on lines D0 and D1 of a port, by the multitaps and the port's I/O bit.
void pads_on_port(int port, int* d0, int* d1) {
  const bool tap1 = s_joy.multitap[0], tap2 = s_joy.multitap[1];
  const bool io = s_joy.iobit[port];
  if (port == 0) {
    if (tap1) {
      *d0 = io ? 0 : 2;
      *d1 = io ? 1 : 3;
    } else {
      *d0 = 0;
      *d1 = kNoPad;
    }
    return;
  }
  if (!tap2) {
    *d0 = tap1 ? 4 : 1;
    *d1 = kNoPad;
  } else if (tap1) {
    *d0 = io ? 4 : 6;
    *d1 = io ? 5 : 7;
  } else {
    *d0 = io ? 1 : 3;
    *d1 = io ? 2 : 4;
  }
}

bool any_multitap() { return s_joy.multitap[0] || s_joy.multitap[1]; }

// What a strobe latches: the runtime's pad words (without multitaps), all eight pads, fresh
// bit indices here and in the Snes record.
void latch_pads(Snes* snes) {
  if (!any_multitap()) {
    s_joy.pad[0] = snes->pad_word[0] & 0xFFF;
    s_joy.pad[1] = snes->pad_word[1] & 0xFFF;
  }
  memcpy(s_joy.latched, s_joy.pad, sizeof(s_joy.latched));
  memset(s_joy.bit_index, 0, sizeof(s_joy.bit_index));
  snes->serial_latched_word[0] = s_joy.latched[0];
  snes->serial_latched_word[1] = s_joy.latched[1];
  snes->serial_bit_index[0] = snes->serial_bit_index[1] = 0;
}

// The seats the multitaps give, except those unplugged on purpose.
void connect_seats() {
  int count = joypad_player_count();
  for (int i = 0; i < count; i++) s_joy.connected[i] = (s_unplugged >> i & 1) ? 0 : 1;
}

// A multitap plugged in or out puts a pad on every one of its seats.
void fill_seats() {
  s_unplugged &= static_cast<uint8_t>(~((1u << joypad_player_count()) - 1));
  connect_seats();
}

uint8_t latched_bit(int pad, uint8_t index) {
  return pad == kNoPad ? 0 : (s_joy.latched[pad] >> index) & 1;
}

uint8_t connected_bit(int pad) { return pad == kNoPad ? 0 : s_joy.connected[pad] & 1; }

void advance_past_data(uint8_t* index) {
  if (*index < 255) (*index)++;
}

}  // namespace

void joypad_reset_state() {
  uint8_t tap1 = s_joy.multitap[0], tap2 = s_joy.multitap[1];
  memset(&s_joy, 0, sizeof(s_joy));
  s_joy.multitap[0] = tap1;
  s_joy.multitap[1] = tap2;
  connect_seats();
}

void joypad_restore_defaults() {
  s_joy = JoypadState{};
  s_unplugged = 0;
}

int joypad_player_count() { return 2 + (s_joy.multitap[0] ? 3 : 0) + (s_joy.multitap[1] ? 3 : 0); }

void joypad_set_pad(int n, uint16_t word) {
  if (n >= 0 && n <= 7) s_joy.pad[n] = word & 0xFFF;
}

uint16_t joypad_get_pad(int n) { return n >= 0 && n <= 7 ? s_joy.pad[n] : 0; }

void joypad_set_connected(int n, bool flag) {
  if (n < 0 || n > 7) return;
  s_joy.connected[n] = flag;
  if (flag)
    s_unplugged &= static_cast<uint8_t>(~(1u << n));
  else
    s_unplugged |= static_cast<uint8_t>(1u << n);
}

bool joypad_get_connected(int n) { return n >= 0 && n <= 7 && s_joy.connected[n]; }

void joypad_set_multitap(int port, bool on) {
  if (port < 0 || port > 1 || s_joy.multitap[port] == on) return;
  s_joy.multitap[port] = on;
  fill_seats();
}

bool joypad_get_multitap(int port) { return port >= 0 && port <= 1 && s_joy.multitap[port]; }

void joypad_write_iobit(Snes*, uint8_t value) {
  s_joy.iobit[0] = (value >> 6) & 1;
  s_joy.iobit[1] = (value >> 7) & 1;
}

uint8_t joypad_read_iobit() { return static_cast<uint8_t>((s_joy.iobit[1] << 7) | (s_joy.iobit[0] << 6)); }

void joypad_write_strobe(Snes* snes, uint8_t value) {
  if (!snes) return;
  // Both the write of 1 and the write of 0 that ends the strobe latch the pads.
  if ((value & 1) || snes->serial_strobe) latch_pads(snes);
  snes->serial_strobe = value & 1;
}

uint8_t joypad_read_port(Snes* snes, int port) {
  if (!snes || port < 0 || port > 1) return 1;
  int d0, d1;
  pads_on_port(port, &d0, &d1);
  if (s_joy.multitap[port]) {
    if (snes->serial_strobe) return 2;
    uint8_t& i = s_joy.bit_index[index_slot(port, s_joy.iobit[port])];
    uint8_t lines;
    if (i <= 15) {
      lines = static_cast<uint8_t>(latched_bit(d0, i) | (latched_bit(d1, i) << 1));
      i++;
    } else if (i == 16) {
      lines = static_cast<uint8_t>(connected_bit(d0) | (connected_bit(d1) << 1));
      i = 17;
    } else {
      lines = 3;
      advance_past_data(&i);
    }
    return lines;
  }
  if (snes->serial_strobe) {
    uint16_t live = any_multitap() ? s_joy.pad[d0] : snes->pad_word[port];
    return live & 1;
  }
  uint8_t& i = s_joy.bit_index[index_slot(port, true)];
  uint8_t line;
  if (i <= 15) {
    line = latched_bit(d0, i);
    i++;
  } else if (i == 16) {
    line = 1;
    i = 17;
  } else {
    line = 1;
    advance_past_data(&i);
  }
  if (snes->serial_bit_index[port] < 16) snes->serial_bit_index[port]++;
  return line;
}

uint8_t joypad_read_serial(Snes* snes, int port, int, uint8_t) {
  if (!snes || port < 0 || port > 1) return 1;
  if (!s_joy.multitap[port]) return joypad_read_port(snes, port) & 1;
  if (snes->serial_strobe) return 0;
  int d0, d1;
  pads_on_port(port, &d0, &d1);
  uint8_t& i = s_joy.bit_index[index_slot(port, s_joy.iobit[port])];
  uint8_t line;
  if (i <= 15) {
    line = latched_bit(d0, i);
    i++;
  } else if (i == 16) {
    line = connected_bit(d0);
    i = 17;
  } else {
    line = 1;
    advance_past_data(&i);
  }
  return line;
}

void joypad_auto_read(Snes* snes) {
  if (!snes) return;
  latch_pads(snes);
  int p1d0, p1d1, p2d0, p2d1;
  pads_on_port(0, &p1d0, &p1d1);
  pads_on_port(1, &p2d0, &p2d1);
  auto word_of = [](int pad) -> uint16_t {
    return pad == kNoPad ? 0 : joypad_auto_read_word(s_joy.latched[pad]);
  };
  s_joy.auto_word[0] = word_of(p1d0);
  s_joy.auto_word[1] = word_of(p2d0);
  s_joy.auto_word[2] = word_of(p1d1);
  s_joy.auto_word[3] = word_of(p2d1);
  for (int port = 0; port < 2; port++) {
    bool io = s_joy.multitap[port] ? s_joy.iobit[port] : true;
    s_joy.bit_index[index_slot(port, io)] = 16;
    snes->serial_bit_index[port] = 16;
  }
  s_joy.auto_valid = 1;
}

uint8_t joypad_auto_read_reg_addr(Snes* snes, uint16_t addr) {
  if (addr < 0x4218 || addr > 0x421F) return 0;
  const int word = (addr - 0x4218) >> 1;
  const int high = addr & 1;
  if (any_multitap()) {
    if (!s_joy.auto_valid) return 0;
    uint16_t value = s_joy.auto_word[word];
    return static_cast<uint8_t>(high ? value >> 8 : value & 0xFF);
  }
  // Without a multitap the registers follow the live pad words, not the latched read.
  if (!snes || word > 1) return 0;
  return joypad_auto_read_reg(snes->pad_word[word], high);
}

void joypad_saveload(SaveLoadInfo* ctx) {
  if (!ctx) return;
  saveload_transfer(ctx, &s_joy, sizeof(s_joy));
  if (!saveload_loading(ctx)) return;
  // A state file is outside input: the flags are kept as the 0 or 1 the device writes.
  for (uint8_t& c : s_joy.connected) c = c ? 1 : 0;
  for (uint8_t& m : s_joy.multitap) m = m ? 1 : 0;
  for (uint8_t& b : s_joy.iobit) b &= 1;
  s_joy.auto_valid = s_joy.auto_valid ? 1 : 0;
  s_joy.zero = 0;
}

uint8_t* joypad_state_blob(uint32_t* out_size) {
  if (out_size) *out_size = sizeof(s_joy);
  return reinterpret_cast<uint8_t*>(&s_joy);
}

uint16_t joypad_auto_read_word(uint16_t word) {
  uint16_t reversed = 0;
  for (int bit = 0; bit < 16; bit++) {
    if (word & (1u << bit)) reversed |= static_cast<uint16_t>(0x8000u >> bit);
  }
  return reversed;
}

uint8_t joypad_auto_read_reg(uint16_t word, int high) {
  uint16_t reversed = joypad_auto_read_word(word);
  return static_cast<uint8_t>((high & 1) ? reversed >> 8 : reversed & 0xFF);
}

uint16_t SwapInputBits(uint32_t word) { return joypad_auto_read_word(static_cast<uint16_t>(word & 0xFFFF)); }
