// engine/common_cpu_infra.h
//
// The guest CPU's bus and register dispatch. (Interface seed: grows as the engine is built.)
#pragma once
#include <cstdint>

// Notice of every WRAM byte store made by the console's bus and the WRAM port.
void debug_on_wram_write_byte(uint32_t offset, uint8_t old_value, uint8_t new_value);
