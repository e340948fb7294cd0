// runtime/diagnostics/framedump.h
//
// The frame dump: a WRAM image with its CRC-32 for every frame of a range, started by the host's
// --framedump option. (Interface seed: only the per-frame callback pointer exists so far, and
// nothing installs it.)
#pragma once
#include <cstdint>

// Called by RtlRunFrame after the guest part of every frame with the frame counter and the WRAM
// array; null while frame dumping is off.
typedef void (*FrameDumpCallback)(uint32_t frame, const uint8_t* wram);
extern FrameDumpCallback g_framedump_callback;
