// runtime/diagnostics/framedump.h
//
// The frame dump: started by the host's --framedump option, it follows a run frame by frame and
// writes, for every frame of a range, a WRAM image with its CRC-32 and, when picture dumps are on,
// the presented picture as a BMP and the PPU's memories and main registers. For comparing runs
// with other emulators and for regression checks.
//
// Switches, read by FrameDump_Init: OSTRAVEIL_FRAMEDUMP_PIXELS exactly "1" turns picture dumps on;
// OSTRAVEIL_FRAMEDUMP_START and OSTRAVEIL_FRAMEDUMP_END give the inclusive frame range (decimal,
// 0x hexadecimal or leading-zero octal; 0 and 0xFFFFFFFF by default); OSTRAVEIL_FRAMEDUMP_VIDEO
// exactly "1" adds the PPU files to the pictures.
#pragma once
#include <cstdint>

struct Ppu;

// Called by RtlRunFrame after the guest part of every frame with the frame counter and the WRAM
// array; null while frame dumping is off.
typedef void (*FrameDumpCallback)(uint32_t frame, const uint8_t* wram);
extern FrameDumpCallback g_framedump_callback;

extern char g_framedump_dir[512];
extern uint32_t g_framedump_start;
extern uint32_t g_framedump_end;
extern int g_framedump_pixels;

// Reads the switches, keeps the folder (at most 511 characters; null or empty means the working
// directory), creates it (an existing one is fine), installs framedump_callback and writes
// "framedump: writing to '%s' frames %u..%u\n" to standard error. A folder that cannot be made
// (its parent missing, a file in its place) writes nothing: "framedump: cannot create '%s' (%s);
// no frames are written\n" instead, no callback, and false.
bool FrameDump_Init(const char* dir);

// "frame_%06u.json" (the frame, the WRAM size and "crc32_wram": "0x%08X") and
// "frame_%06u_wram.bin" for a frame in range with non-null WRAM. A file that cannot be created
// is skipped without a message.
void framedump_callback(uint32_t frame, const uint8_t* wram);

// "frame_%06u.bmp", a 32-bit top-down BMP of the picture (pixels as they are in memory), when
// picture dumps are on, the frame is in range, the size is 1..16384 each way and the pitch (in
// bytes) holds a row.
void FrameDump_Present(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height);

// "frame_%06u_vram.bin", "frame_%06u_cgram.bin" and the one-line "frame_%06u_ppu.json" of the
// main registers, when picture dumps and OSTRAVEIL_FRAMEDUMP_VIDEO are on and the frame is in
// range.
void FrameDump_Ppu(uint32_t frame, const Ppu* ppu);

// Switches frame dumping off again (callback removed, pictures off, range reset).
void FrameDump_Shutdown();
