// runtime/widescreen.h
//
// The last step of a presented frame: the PPU's finished picture is copied into the host's
// output surface, and, for developers, captured to BMP files on the frames the OSTRAVEIL_FRAME_BMP
// switches name.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kRtlBmpHeaderSize = 54;

// Copies height rows of width 0x00RRGGBB pixels (source rows packed) into the destination,
// whose rows are destination_pitch bytes apart. Nothing for null pointers or empty sizes.
// The capture switches are read from the environment on the first call:
//   OSTRAVEIL_FRAME_BMP        a file: overwritten every 60th call, or, with
//   OSTRAVEIL_FRAME_BMP_FRAME  a frame number, written once when the frame counter reaches it;
//   OSTRAVEIL_FRAME_BMP_DIR    a folder receiving "frame_%06d.bmp" from
//   OSTRAVEIL_FRAME_BMP_START  (0) to OSTRAVEIL_FRAME_BMP_END (2147483647) every
//   OSTRAVEIL_FRAME_BMP_STEP   (60) frames.
void RtlWidescreenPresent(uint32_t* destination, int destination_pitch, const uint32_t* source,
                          int width, int height);

// A 32-bit top-down BMP of the picture (rows packed), published at path. False when it could
// not be written; the old file is then kept.
bool rtl_write_frame_bmp(const char* path, const uint32_t* pixels, int width, int height);

// Tests: the next RtlWidescreenPresent reads the switches again and starts counting anew.
void rtl_widescreen_capture_reset();
