// snes/saveload.h
//
// The serializer context every device's `*_saveload` function is handed. One function per device
// names the blocks of memory that make up its state, in a fixed order; the context either writes
// them out or fills them in. Devices never see errors: the stream keeps its own error flag.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Which way a stream moves its blocks. A device applies what it received, and runs its fixes
// after a load, only when the stream loads; a check walks a loading buffer without moving bytes
// (the size walk that precedes every load) and must leave the machine exactly as it is.
enum SaveLoadDirection : uint8_t {
  kSaveLoadSave = 0,   // writing out, or only counting
  kSaveLoadLoad = 1,   // filling the blocks in
  kSaveLoadCheck = 2,  // a loading stream that copies nothing
};

struct SaveLoadInfo {
  // Moves size bytes between the stream and p in the context's direction (writing when saving,
  // reading when loading; a counting stream only adds up sizes).
  void (*transfer)(SaveLoadInfo* ctx, void* p, size_t size);
  // Optional (null for file streams). On a loading memory stream: copies size bytes found offset
  // bytes ahead of the current position without moving. False when saving, when the bytes are not
  // there, or when the stream has failed.
  bool (*peek)(SaveLoadInfo* ctx, size_t offset, void* dst, size_t size);
  SaveLoadDirection direction;
};

// The save-state layout version (6-10; 0 stands for 10). Writers set it before saving, the reader
// sets it to the file's version before loading; devices read it to decide which blocks exist.
void snes_saveload_set_version(uint32_t v);
uint32_t snes_saveload_get_version();

inline bool saveload_loading(const SaveLoadInfo* ctx) {
  return ctx && ctx->direction == kSaveLoadLoad;
}

inline void saveload_transfer(SaveLoadInfo* ctx, void* p, size_t size) {
  if (ctx && ctx->transfer) ctx->transfer(ctx, p, size);
}

// A value at a byte offset of a staged block, in the host's byte order (the blocks a device
// stages before one transfer: the states are read back by the same kind of machine).
template <typename T>
inline void saveload_put(uint8_t* block, size_t offset, T value) {
  memcpy(block + offset, &value, sizeof(T));
}
template <typename T>
inline T saveload_get(const uint8_t* block, size_t offset) {
  T value;
  memcpy(&value, block + offset, sizeof(T));
  return value;
}
