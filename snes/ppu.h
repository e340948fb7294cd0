// snes/ppu.h
//
// The picture processor: its register file, VRAM/CGRAM/OAM with their access ports, the write
// log, the raster recorder that replays a recorded field line by line, the widescreen
// configuration, and the line renderers that turn one line of register state into 32-bit
// 0x00RRGGBB pixels.
//
// Line buffers hold 800 16-bit entries for screen columns -272..527 (index x + 272). An entry is
// (depth << 8) | CGRAM colour index; a larger entry is in front. The low nibble of the depth byte
// names the source for colour math: 0-3 BG1-BG4, 4 sprite with palette 4-7, 5 backdrop, 6 sprite
// with palette 0-3. 0x0500 is the empty backdrop.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadInfo;
struct Snes;
struct Ppu;

constexpr int kPpuLineEntries = 800;
constexpr int kPpuLineOrigin = 272;     // buffer index of screen column 0
constexpr int kPpuMaxExtra = 272;       // widest margin per side
constexpr uint16_t kPpuEmptyEntry = 0x0500;
constexpr int kPpuSaveBlockSize = 66664;  // "PPU0", its size, the registers and memories
// What the size word of a block without the later ports and recorder field says (before version
// 13, and in the version-13 states written before the word counted them).
constexpr uint32_t kPpuSavePayloadSize = kPpuSaveBlockSize - 8;
constexpr int kPpuWriteLogSize = 0x20000;

// Render flags of the PpuRenderTarget.
constexpr uint32_t kPpuRenderLayered = 1u << 0;       // clear: the legacy per-pixel renderer
constexpr uint32_t kPpuRenderNoSpriteLimits = 1u << 3;  // neither 32 sprites nor 34 tiles per line

// The 64 bytes of registers a save state carries, in their saved order.
struct PpuRegs {
  uint8_t inidisp;  // $2100: bit 7 forced blank, bits 0-3 brightness
  uint8_t obsel;    // $2101
  uint8_t oamaddl;  // $2102
  uint8_t oamaddh;  // $2103: bit 0 high table, bit 7 priority rotation
  uint8_t bgmode;   // $2105
  uint8_t mosaic;   // $2106
  uint8_t bgsc[4];  // $2107-$210A
  uint8_t bg12nba;  // $210B
  uint8_t bg34nba;  // $210C
  uint8_t m7sel;    // $211A
  uint8_t setini;   // $2133
  uint16_t bghofs[4];  // 10 bits
  uint16_t bgvofs[4];  // 10 bits
  int16_t m7a, m7b, m7c, m7d;
  uint16_t m7x, m7y;        // 13 bits, two's complement
  uint16_t m7hofs, m7vofs;  // 13 bits
  uint16_t fixed_color;     // BGR555 from COLDATA
  uint8_t w12sel, w34sel, wobjsel;
  uint8_t reserved;
  uint8_t wh[4];  // WH0..WH3
  uint8_t wbglog, wobjlog;
  uint8_t tm, ts, tmw, tsw;
  uint8_t cgadsub;  // $2131 (stored before CGWSEL)
  uint8_t cgwsel;   // $2130
};
static_assert(sizeof(PpuRegs) == 64, "the register block is saved as 64 bytes");

// One widescreen band per layer: line y is inside when y0 <= y < y1.
struct PpuBand4 {
  uint8_t y0[4];
  uint8_t y1[4];
};

struct PpuElasticSegment {
  int16_t srcX0, srcX1;  // screen columns, 0 <= srcX0 < srcX1 <= 256
  int16_t dstX0, dstX1;  // output columns
};

struct PpuOverlayCapture {
  int16_t x0, x1;  // columns -272..528
  int16_t y0, y1;  // output rows 0..240
  uint8_t excludeFromMain;  // bit 0: the captured columns are left out of the main picture
  uint8_t oamFirst, oamCount;
};

typedef void (*PpuLineEnhancer)(Ppu* ppu, int line, int screen, void* user);

struct PpuM7HdSurface {
  uint32_t* pixels;
  uint64_t pitch;  // bytes
  uint32_t width, height, scale;
};

struct PpuOverlaySurfaces {
  uint32_t pitch[5];  // bytes
  uint32_t* pixels[5];
};

// The host's output description, rebound before every frame and kept across resets.
struct PpuRenderTarget {
  uint32_t pitch;  // bytes per row
  uint32_t* pixels;  // line y (1..224) goes to row y - 1
  PpuM7HdSurface m7hdSurface;
  PpuOverlaySurfaces overlaySurface;
};

// One caller-supplied image composed like a sprite.
struct PpuExtraObject {
  int32_t x;  // screen column of the left edge
  int32_t y;  // line counted from 0 = picture line 1
  uint16_t width, height, stride;
  uint8_t priority;    // 0-3; larger disables
  uint8_t colorMath;   // non-zero: takes colour math like a sprite with palette 4-7
  int8_t order;        // place in sprite order; negative disables
  uint32_t key;        // tie-break among objects of one order; 0 disables
  const int16_t* pixels;  // bit 15 set: opaque BGR555
};

struct Ppu {
  // 1. Registers (saved).
  PpuRegs regs;
  // 2. VRAM port.
  uint16_t vram_address;
  uint8_t vram_increment_on_high;  // VMAIN bit 7
  uint8_t vram_remap_mode;         // VMAIN bits 2-3
  uint8_t vram_step;               // 1, 32 or 128
  uint16_t vram_read_buffer;
  // 3. CGRAM port.
  uint8_t cgram_address;
  uint8_t cgram_second_write;
  uint8_t cgram_buffer;
  // 4. OAM port.
  uint8_t oam_address;
  uint8_t oam_high_table;
  uint8_t oam_second_write;
  uint8_t oam_buffer;
  // 5. Sprite status ($213E).
  uint8_t time_over;
  uint8_t range_over;
  // 6. Latches.
  uint8_t scroll_latch;
  uint8_t hscroll_latch;
  uint8_t mosaic_restart;
  uint8_t m7_latch;
  // 7. Frame state.
  uint8_t frame_parity;
  uint8_t overscan_latch;
  uint8_t interlace_latch;
  // 8. Counter latch.
  uint16_t latched_h;
  uint16_t latched_v;
  uint8_t h_flipflop;
  uint8_t v_flipflop;
  uint8_t counters_latched;

  // 9. Widescreen configuration.
  uint16_t extraLeft;
  uint16_t extraRight;
  uint16_t extraMax;
  uint8_t hudLines : 7;
  uint8_t hudAlwaysVisible : 1;
  uint8_t hudX0, hudX1;
  uint8_t oamShiftFirst, oamShiftCount;
  uint8_t hudOamBand;
  uint8_t oamShift2First, oamShift2Count;
  uint8_t bg3WidenLine;
  uint8_t wsLayerMask;
  uint8_t mode2CaptureLayer;
  uint8_t mode2Capture[224][256];
  uint8_t mode2Bg1Palette[224][256];
  uint8_t clampMask, mirrorMask, repeatMask;
  PpuBand4 clampBand, repeatBand, stretchBand;
  struct {
    uint8_t y0[2][4], y1[2][4], x0[2][4], x1[2][4];
  } anchorBand;
  uint8_t gapLeft[4], gapRight[4];
  struct {
    uint8_t y0[2][4], y1[2][4];
    uint16_t worldX0[2][4], worldX1[2][4];
  } worldMirrorBand;
  struct {
    uint8_t y0[6][4], y1[6][4], count[6][4];
    PpuElasticSegment segments[6][4][8];
  } elasticBand;
  uint8_t insetLeft[4], insetRight[4];
  uint8_t windowExpand, windowExpandMode;

  // 10. Sprite edge history (widescreen).
  uint8_t edge_hold_enabled;
  uint8_t oamLeftHintsOn;
  uint8_t oamLeftHints[16];
  uint8_t oamRightHintsOn;
  uint8_t oamRightHints[16];
  int16_t history_line;  // -1 = none
  int16_t history_x[128];
  uint32_t history_id[128];
  uint8_t history_seen[16];
  uint8_t history_hold[128];

  // 11. Per-frame caches.
  uint8_t mosaic_size_cache;
  uint8_t brightness_cache;
  uint8_t line_has_sprites;
  // 1 + the margin the sprite line was last filled for while no sprite has been drawn into it
  // since; 0 when it must be filled again.
  uint16_t sprite_line_clean;

  // 12. Render flags (kPpuRender*).
  uint32_t renderFlags;

  // 13. Line buffers.
  uint16_t main_line[kPpuLineEntries];
  uint16_t sub_line[kPpuLineEntries];
  uint16_t sprite_line[kPpuLineEntries];

  // 14. Extra objects.
  const PpuExtraObject* extra_objects;
  int extra_object_count;
  uint16_t extra_color[kPpuLineEntries];
  uint64_t extra_depth[kPpuLineEntries];

  // 15. Overlay capture line buffers (BG1-BG4, sprites) and their rectangles.
  uint16_t capture_line[5][kPpuLineEntries];
  PpuOverlayCapture overlayCapture[5];

  // 16. Output.
  PpuRenderTarget target;

  // 17. Colour tables.
  uint8_t full_table[63];
  uint8_t half_table[64];
  uint8_t mosaic_snap[256];

  // 18. Line enhancer.
  PpuLineEnhancer lineEnhancer;
  void* lineEnhancerUser;

  // 19-21. Memories.
  uint16_t cgram[256];
  uint16_t oam[256];
  uint8_t oam_high[32];
  uint16_t vram[0x8000];

  // Derived from CGRAM for the composition: each colour with its channels in 10-bit lanes
  // (r | g << 10 | b << 20). Rebuilt when stale; $2122 writes, loads and every frame start mark
  // it stale, so CGRAM written directly (not through $2122) is seen from the next frame on.
  uint32_t cgram_lanes[256];
  uint8_t cgram_lanes_valid;
  // Each colour as the output pixel at the current brightness, for columns without colour
  // math, with the CGRAM words it was made from and 1 + the brightness it was made for (0: not
  // made). Looked over again when the lanes are rebuilt; only the colours that changed are
  // worked out again, all of them when the brightness changed.
  uint32_t cgram_rgb[256];
  uint16_t cgram_rgb_from[256];
  uint8_t cgram_rgb_valid;
  uint8_t cgram_rgb_level;
  // Derived from OAM for sprite evaluation, kept stale the same way ($2104 writes, loads, frame
  // start): each sprite's Y and 0xFF for the large size.
  uint8_t oam_cache_y[128];
  uint8_t oam_cache_large[128];
  uint8_t oam_cache_valid;
  // The colour tables as output channels in place (red << 16, green << 8, blue), rebuilt with
  // them: [0] full, [1] half, then by channel.
  uint32_t channel_table[2][3][64];
  // Direct colour takes three bits of its colour from the tile's palette, which a line entry has
  // no room for: the 8-bit BG1 of modes 3 and 4 leaves each drawn pixel's palette here, per
  // screen (0 main, 1 sub), indexed like the line buffers.
  uint8_t direct_palette[2][kPpuLineEntries];
  // The legacy renderer's Mode 7 start values of the line (x and y, 8 fractional bits).
  int32_t m7_start_x, m7_start_y;
};

// Carried inside the rollback residue: the OAM port and the sprite edge history.
struct PpuRbResidue {
  uint8_t oam_address;
  uint8_t oam_high_table;
  uint8_t oam_second_write;
  uint8_t oam_buffer;
  int16_t history_line;
  int16_t history_x[128];
  uint8_t untouched[2];
  uint32_t history_id[128];
  uint8_t history_seen[16];
  uint8_t history_hold[128];
};
static_assert(sizeof(PpuRbResidue) == 920, "the residue record is 920 bytes");

struct PpuWriteLogEntry {
  uint32_t frame;
  int16_t line;
  uint16_t reg;  // $2100-$2133, or $420C
  uint8_t value;
  uint8_t source;  // 0 CPU, 1 DMA, 2 HDMA, 3 raster replay
};

// Lifecycle, registers and save state.
Ppu* ppu_init();
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value);
uint8_t ppu_read(Ppu* ppu, uint8_t reg);
void ppu_saveload(Ppu* ppu, SaveLoadInfo* ctx);
uint16_t ppu_vram_address(const Ppu* ppu);
void ppu_checkOverscan(Ppu* ppu);
void ppu_handleVblank(Ppu* ppu);
void PpuResetWidescreenOamHistory(Ppu* ppu);
void ppu_rb_residue_get(const Ppu* ppu, PpuRbResidue* out);
void ppu_rb_residue_set(Ppu* ppu, const PpuRbResidue* in);
void PpuBeginDrawing(Ppu* ppu, uint32_t* pixels, int32_t pitch, uint32_t render_flags);
// The developer's layer mask: bit n clear hides layer n (0-3 BG1-BG4, 4 sprites) in the layer
// renderer. 0xFF until the first PpuBeginDrawing takes OSTRAVEIL_LAYER_MASK; the state dump
// reports it as it stands.
extern uint8_t g_snes_ppu_dbg_layer_mask;

// One VRAM word through the data ports in a single call, for the guest's 16-bit stores to $2118.
// Taken only when VMAIN increments after the high byte and no address remapping is on; it then
// stores the word and issues every notice the two byte writes would (write-log hook and text
// notice per byte, the shadow notice) and steps the address once. Returns false, changing nothing,
// in any other VMAIN setting: the caller then writes the two bytes through ppu_write.
bool ppu_vram_write_word(Ppu* ppu, uint16_t value);

// A general DMA's run into the VRAM and CGRAM data ports ($2118, $2119, $2122): bytes[i] is
// written to port ports[(first + i) & 3], with every effect and notice ppu_write gives it.
void ppu_write_memory_ports(Ppu* ppu, const uint8_t ports[4], unsigned first, const uint8_t* bytes,
                            unsigned n);

// The machine whose beam the counter latch reads and whose PPU the raster recorder follows; the
// runtime binds it when it builds the machine (null unbinds).
void ppu_bind_machine(Snes* snes);
// The runtime's frame counter, stamped into the write log (null: frame 0).
void ppu_bind_frame_counter(const uint32_t* counter);
// The bound frame counter's value now (0 while none is bound).
uint32_t ppu_frame_counter();

// Write log.
extern uint8_t g_ppu_wlog_src;  // 0 CPU, 1 general DMA, 2 HDMA, 3 raster replay
typedef void (*PpuVramWriteLogHook)(uint32_t byte_address, uint8_t value);
void ppu_set_vram_write_log_hook(PpuVramWriteLogHook hook);
void ppu_wlog_note_reg(uint16_t reg, uint8_t value);
void ppu_wlog_position(uint32_t* frame, int16_t* line);
int ppu_wlog_collect(uint32_t frame, PpuWriteLogEntry* out, int32_t capacity, int32_t* overflow);
// Empties the log, as a fresh process has it: a new machine counts its frames from 0 again.
void ppu_wlog_reset();

// Raster recorder and replay.
void ppu_rasterReset();
// The recorder's state in a save state (from version 13 on, after the PPU's block): whether it
// is recording, and the field it is recording, with its register and palette writes: the field
// the next picture is drawn from. The field's sizes travel in front of its entries, so the block
// is as long as what was recorded; a checking stream finds them with its look-ahead.
void ppu_raster_saveload(SaveLoadInfo* ctx);
void ppu_rasterBegin(Ppu* ppu);
void ppu_rasterFieldBoundary();
void ppu_rasterRecord(uint16_t reg, uint16_t beam_line, uint8_t value);
void ppu_rasterRenderBegin(Ppu* ppu);
void ppu_rasterApplyLine(Ppu* ppu, int line);
int ppu_rasterTakeHdmaen(uint8_t* out);
// During a replay: 1 and the HDMAEN value the guest had set when line 0 of the replayed field
// began (the field's start value, or the last write of its vertical blank), which is what the
// frame's HDMA starts from; 0 without a replay.
int ppu_rasterHdmaenAtLine0(uint8_t* out);
void ppu_rasterRenderEnd(Ppu* ppu);
int ppu_rasterDebugDump(char* buffer, size_t size);
// What a field dropped beyond its 4096 entries (0 = recording, 1 = completed); for diagnostics.
uint32_t ppu_rasterDropped(int completed);

// Scanline composition.
void ppu_runLine(Ppu* ppu, int line);
void PpuSetExtraObjects(Ppu* ppu, const PpuExtraObject* objects, int count);

// Widescreen configuration.
void PpuSetExtraSpace(Ppu* ppu, uint16_t extra);
void PpuSetExtraSpaceCentered(Ppu* ppu, uint16_t extra);
void PpuSetExtraSideSpace(Ppu* ppu, int left, int right);
int PpuWsExtraOverride();
void PpuSetWidescreenHudSplit(Ppu* ppu, uint8_t lines, uint8_t x0, uint8_t x1);
void PpuSetWidescreenHudAlwaysVisible(Ppu* ppu, bool on);
void PpuSetWsHudOamBand(Ppu* ppu, uint8_t band, uint8_t x0, uint8_t x1);
void PpuSetWsHudOamShift(Ppu* ppu, uint8_t count);
void PpuSetWsHudOamShiftRange(Ppu* ppu, uint8_t first, uint8_t count);
void PpuSetWsHudOamShiftRange2(Ppu* ppu, uint8_t first, uint8_t count);
void PpuSetWidescreenBg3Widen(Ppu* ppu, uint8_t line);
void PpuWsSetOamLeftHints(Ppu* ppu, const uint8_t* bits);
void PpuWsSetOamRightHints(Ppu* ppu, const uint8_t* bits);
void PpuSetWidescreenLayerMask(Ppu* ppu, uint8_t mask);
void PpuSetMode2LayerCapture(Ppu* ppu, int layer);
const uint8_t* PpuGetMode2LayerCapture(const Ppu* ppu);
const uint8_t* PpuGetMode2Bg1Palette(const Ppu* ppu);
void PpuSetWidescreenLayerClamp(Ppu* ppu, uint8_t mask);
void PpuSetWidescreenLayerMirror(Ppu* ppu, uint8_t mask);
void PpuSetWidescreenLayerRepeat(Ppu* ppu, uint8_t mask);
void PpuSetWidescreenWindowExpansion(Ppu* ppu, uint8_t amount, uint8_t mode);
void PpuSetWidescreenLayerClampBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1);
void PpuSetWidescreenLayerRepeatBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1);
void PpuSetWidescreenLayerStretchBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1);
void PpuSetWidescreenLayerMarginGap(Ppu* ppu, uint8_t layer, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerViewportInset(Ppu* ppu, uint8_t layer, uint8_t left, uint8_t right);
void PpuSetWidescreenLayerAnchorBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1, uint8_t x0,
                                     uint8_t x1);
void PpuSetWidescreenLayerAnchorBandSlot(Ppu* ppu, uint8_t slot, uint8_t layer, uint8_t y0,
                                         uint8_t y1, uint8_t x0, uint8_t x1);
void PpuSetWidescreenLayerWorldMirrorBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1,
                                          uint16_t world_x0, uint16_t world_x1);
void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu* ppu, uint8_t slot, uint8_t layer, uint8_t y0,
                                              uint8_t y1, uint16_t world_x0, uint16_t world_x1);
void PpuSetWidescreenLayerElasticBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1,
                                      const PpuElasticSegment* segments, uint8_t count);
void PpuSetWidescreenLayerElasticBandSlot(Ppu* ppu, uint8_t slot, uint8_t layer, uint8_t y0,
                                          uint8_t y1, const PpuElasticSegment* segments,
                                          uint8_t count);
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu* ppu, uint8_t slot, uint8_t layer, uint8_t y0,
                                               uint8_t y1, uint16_t a, uint16_t b, uint16_t c,
                                               uint16_t d);
bool PpuBindMode7HdSurface(Ppu* ppu, uint32_t* pixels, uint64_t size, uint64_t pitch,
                           uint32_t width, uint32_t height, uint32_t scale);
void PpuClearOverlayCaptures(Ppu* ppu);
void PpuClearOverlayBindings(Ppu* ppu);
bool PpuBindOverlaySurface(Ppu* ppu, uint32_t index, uint32_t* pixels, uint64_t pitch);
bool PpuSetOverlayCapture(Ppu* ppu, uint32_t index, int x, int y, int width, int height,
                          uint32_t flags);
bool PpuSetOverlayOamRange(Ppu* ppu, uint8_t first, uint8_t count);
void PpuSetWidescreenLineEnhancer(Ppu* ppu, PpuLineEnhancer fn, void* user);
