// snes/joypad.cpp
#include "snes/joypad.h"

void joypad_reset_state() {}
int joypad_player_count() { return 2; }
void joypad_set_pad(int, uint16_t) {}
uint16_t joypad_get_pad(int) { return 0; }
void joypad_set_connected(int, bool) {}
bool joypad_get_connected(int) { return false; }
void joypad_set_multitap(int, bool) {}
bool joypad_get_multitap(int) { return false; }
void joypad_write_iobit(Snes*, uint8_t) {}
uint8_t joypad_read_iobit() { return 0; }
void joypad_write_strobe(Snes*, uint8_t) {}
uint8_t joypad_read_port(Snes*, int) { return 1; }
void joypad_auto_read(Snes*) {}
uint8_t joypad_auto_read_reg_addr(Snes*, uint16_t) { return 0; }
void joypad_saveload(SaveLoadInfo*) {}
