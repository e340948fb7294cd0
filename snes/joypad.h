// snes/joypad.h
//
// Up to eight controllers, the multitap configuration of the two ports, the manual serial
// protocol ($4016/$4017, WRIO/RDIO) and the automatic read at line 225 ($4218-$421F).
//
// A button word is 12 bits in serial order: bit 0 is the first bit a controller shifts out (B),
// then Y, Select, Start, Up, Down, Left, Right, A, X, L and R in bits 1-11.
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadInfo;

// The device state, one instance, saved whole; this byte layout is its save format.
struct JoypadState {
  uint16_t pad[8];          // 0x00 button words of pads 0-7
  uint8_t connected[8];     // 0x10
  uint8_t multitap[2];      // 0x18 plugged into port 1, port 2
  uint8_t iobit[2];         // 0x1A port 1 (WRIO bit 6), port 2 (WRIO bit 7)
  uint16_t latched[8];      // 0x1C
  uint8_t bit_index[4];     // 0x2C port 1 I/O bit 1, port 1 I/O bit 0, port 2 I/O bit 1, port 2 I/O bit 0
  uint16_t auto_word[4];    // 0x30 JOY1-JOY4
  uint8_t auto_valid;       // 0x38
  uint8_t zero;             // 0x39
};
static_assert(sizeof(JoypadState) == 58, "JoypadState is saved as a 58-byte block");

// Clears the state except the multitaps and marks the seats they give (2, 5 or 8) connected,
// except the seats unplugged with joypad_set_connected: a reset unplugs nothing.
void joypad_reset_state();
// No multitap, no seat unplugged, every pad released: the ports as a fresh process has them,
// before any game configured them (a new machine's, where a reset keeps them).
void joypad_restore_defaults();
int joypad_player_count();
void joypad_set_pad(int n, uint16_t word);
uint16_t joypad_get_pad(int n);
// Plugs a pad into seat n or unplugs it; an unplugged seat stays so through resets.
void joypad_set_connected(int n, bool flag);
bool joypad_get_connected(int n);
// Plugs a multitap into port 0 or 1 or takes it out (nothing when unchanged); every seat of the
// new configuration then has a pad, the seats beyond it keep their flags.
void joypad_set_multitap(int port, bool on);
bool joypad_get_multitap(int port);
void joypad_write_iobit(Snes* snes, uint8_t value);
uint8_t joypad_read_iobit();
void joypad_write_strobe(Snes* snes, uint8_t value);
// Data lines D0 (bit 0) and D1 (bit 1) of $4016 (port 0) or $4017 (port 1).
uint8_t joypad_read_port(Snes* snes, int port);
// One-line variant: D0 only; a multitap port answers 0 while the strobe is high and its first
// pad's connected flag after the 16 data bits. reserved and open_bus are not used.
uint8_t joypad_read_serial(Snes* snes, int port, int reserved, uint8_t open_bus);
void joypad_auto_read(Snes* snes);
uint8_t joypad_auto_read_reg_addr(Snes* snes, uint16_t addr);
void joypad_saveload(SaveLoadInfo* ctx);
uint8_t* joypad_state_blob(uint32_t* out_size);

// The 16 bits reversed (serial bit 0 ends up in bit 15), as the automatic read stores them.
uint16_t joypad_auto_read_word(uint16_t word);
// A byte of the word reversed: the high byte when high is odd.
uint8_t joypad_auto_read_reg(uint16_t word, int high);
uint16_t SwapInputBits(uint32_t word);
