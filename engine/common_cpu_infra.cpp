// engine/common_cpu_infra.cpp
#include "engine/common_cpu_infra.h"

void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
