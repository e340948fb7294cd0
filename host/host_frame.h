// host/host_frame.h
//
// Between the emulated PPU and the renderer: before the game draws a frame the host tells the PPU
// where and how wide to draw (PreparePpuFrame); after it the host composes the picture that is
// shown (the game's present hook or the plain copy, frame blending, the OSD, frame dumps,
// screenshots, the presentation log) and hands it to the renderer (DrawPpuFrameWithPerf); while a
// modal overlay freezes the guest it shows the last frame enlarged with the overlay on top
// (PresentFrozenWithOverlay). Every buffer here is static: nothing is allocated per frame.
#pragma once
#include <cstdint>

#include "host/vexlin_frame_blend.h"

constexpr int kPpuSurfaceBytes = 768000;   // 240 rows of up to 800 pixels
constexpr int kPpuSurfaceMaxWidth = 800;   // the widest row the surface holds
constexpr int kFrameStageBytes = 983040;   // 1024 x 240 pixels
constexpr int kFrameBlendMaxBytes = 768000;

extern uint32_t g_my_pixels[kPpuSurfaceBytes / 4];   // the PPU's output surface, 0x00RRGGBB
extern uint32_t g_frame_stage[kFrameStageBytes / 4];  // the composition buffer
extern uint32_t g_frozen_frame[kFrameStageBytes / 4]; // the last composed frame, rows packed
extern int g_frozen_w, g_frozen_h;
extern int g_last_drawable_width, g_last_drawable_height;
extern uint32_t g_present_frame;  // the frame being presented (Part of the loop's count)
extern double g_present_alpha;    // how far the guest is into its next frame, for the present hook
extern VexlinFrameBlend* g_blend;

// Sizes the frame (the descriptor's frame size and hook, limited to what the surface holds),
// works out the widescreen margin and points the PPU at g_my_pixels.
void PreparePpuFrame();

// Composes the current frame and presents it.
void DrawPpuFrameWithPerf();

// The frozen frame at twice its size with the open overlay (save-state browser or rewind
// filmstrip) and the OSD on top; one call per pump of a modal loop.
void PresentFrozenWithOverlay();

// The paused picture: the frozen frame at its own size (black before any), dimmed as under a
// black veil of alpha 159 when asked, with the OSD on top (its "PAUSED" mark and any message);
// presented on every pass of the paused loop, so messages, the volume bar and a window the
// system asks to redraw show while the game is paused.
void PresentPausedFrame(bool dimmed);

// The OSD status box near the top-left corner and the volume bar at the right edge, at 1/divisor
// of their size (2 at normal presentation).
void ComposeOsd(uint32_t* pixels, int pitch, int width, int height, int divisor);

// Run-ahead's capture: present 0 only draws the frame just run; present 1 prepares the surface
// and draws the frame that will be shown. context points at the loop's frame counter.
void RunaheadCapture(void* context, int present);

// The save-state browser's thumbnail hook: the composed picture when the game has a present hook
// (else 0).
int ComposeStateThumbnail(uint32_t* pixels, int capacity, int* width, int* height);

// The present hook or the plain copy of the PPU surface into pixels (pitch bytes a row); nothing
// for a null buffer.
void RtlDrawPpuFrame(uint8_t* pixels, int pitch);

// Binary PPM (P6) of a 0x00RRGGBB picture; with log, the breadcrumb "screenshot: wrote ...".
bool WritePpm(const char* path, const uint32_t* pixels, int pitch, int width, int height, uint32_t frame,
              bool log);

// Creates a directory; true when it exists afterwards.
bool MkDir(const char* path);

// Applies [Graphics] FrameBlend: creates the blender when it is on, forgets the previous picture
// either way (a state jump or a change of the setting).
void FrameBlendConfigure();
// A state jump: the next picture is shown unblended.
void FrameBlendReset();
void FrameBlendDestroy();

// Test seam: forget the screenshot and presentation-log switches read so far.
void HostFrameResetSwitchesForTests();
