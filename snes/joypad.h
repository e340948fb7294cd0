// snes/joypad.h
//
// Up to eight controllers, the multitap configuration of the two ports, the manual serial
// protocol ($4016/$4017, WRIO/RDIO) and the automatic read at line 225 ($4218-$421F).
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadInfo;

void joypad_reset_state();
int joypad_player_count();
void joypad_set_pad(int n, uint16_t word);
uint16_t joypad_get_pad(int n);
void joypad_set_connected(int n, bool flag);
bool joypad_get_connected(int n);
void joypad_set_multitap(int port, bool on);
bool joypad_get_multitap(int port);
void joypad_write_iobit(Snes* snes, uint8_t value);
uint8_t joypad_read_iobit();
void joypad_write_strobe(Snes* snes, uint8_t value);
uint8_t joypad_read_port(Snes* snes, int port);
void joypad_auto_read(Snes* snes);
uint8_t joypad_auto_read_reg_addr(Snes* snes, uint16_t addr);
void joypad_saveload(SaveLoadInfo* ctx);
