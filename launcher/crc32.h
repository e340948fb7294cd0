// launcher/crc32.h
//
// The launcher's CRC-32, the one zip and PNG use (reflected polynomial 0xEDB88320, initial value
// 0xFFFFFFFF, result inverted). The launcher names its digests vexlinui_ because the same
// launcher code is shared with runtimes that carry no host digests of their own. Computed by the
// host's implementation, so it always gives the host's crc32_compute result.
#pragma once
#include <cstdint>

// CRC-32 of the whole input; 0 for an empty one.
uint32_t vexlinui_crc32_compute(const void* data, uint64_t size);
