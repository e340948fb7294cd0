// launcher/launcher_patch_engine.h
//
// The launcher's patch engine: IPS, IPS32 (four-byte offsets, "EEOF") and BPS applied to a whole
// image in memory. On success an applier hands back a new malloc'd buffer that the caller frees;
// on failure nothing is handed back and nothing leaks. A patch names its own output size (an
// IPS32 record can reach 4 GiB, a BPS header any size), so every applier refuses, before it
// allocates, an output larger than launcher_patch_output_limit of the source.
#pragma once
#include <cstddef>
#include <cstdint>

// The largest output accepted for a source of src_len bytes: 64 MiB or twice the source.
uint64_t launcher_patch_output_limit(size_t src_len);

// 0 unknown, 1 IPS ("PATCH"), 2 IPS32 ("IPS32"), 3 BPS ("BPS1").
int ips_detect_format(const uint8_t* patch, size_t len);

bool ips_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
               size_t* out_len);
bool bps_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
               size_t* out_len);
// Dispatches on the magic; anything unrecognised is handed to the IPS applier, which rejects it.
bool rom_patch_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
                     size_t* out_len);
