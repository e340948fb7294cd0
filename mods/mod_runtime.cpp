// mods/mod_runtime.cpp
//
// The hooks the console, the engine and the runtime library call. Until the per-run hooks are
// built they answer as a runtime without packages would: no frame work, no filtered write.
#include "mods/mod_runtime.h"

#include "engine/common_cpu_infra.h"
#include "mods/snes_text_xlate.h"
#include "runtime/common_rtl.h"
#include "runtime/content_variant.h"
#include "snes/snes_hooks.h"

void snes_mod_runtime_install_hooks_c() {
  static const SnesModHooks kConsole = {
      /*vram_write=*/snes_text_xlate_on_vram_write_c,
      /*synthetic_sram_size=*/snes_mod_runtime_synthetic_sram_size_c,
  };
  snes_set_mod_hooks(&kConsole);
  cpu_set_apu_write_filter(snes_mod_runtime_filter_apu_write_c);
  rtl_set_mod_frame_tick_hook(snes_mod_runtime_frame_tick_c);
  snes_mod_runtime_install_variant_queries_c();
}

void snes_mod_runtime_frame_tick_c() {}
int snes_mod_runtime_filter_apu_write_c(uint16_t, uint8_t) { return 0; }
uint32_t snes_mod_runtime_synthetic_sram_size_c() { return 0; }
int snes_mod_runtime_feature_enabled_c(const char*, const char*) { return 0; }
bool snes_mod_runtime_resource_path_c(const char*, const char*, const char*, char* buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;  // callers may print the buffer whatever the answer
  return false;
}

void snes_mod_runtime_install_variant_queries_c() {
  static const SnesVariantModQueries kQueries = {snes_mod_runtime_feature_enabled_c,
                                                 snes_mod_runtime_resource_path_c};
  snes_variant_set_mod_queries(&kQueries);
}
