// engine/interp_bridge.cpp
//
// Placeholder bridge until the run loop is built.
#include "engine/interp_bridge.h"

uint32_t g_interp_wlog_pc24 = 0;
uint64_t g_interp_bridge_steps = 0;
uint64_t g_interp_bridge_bounces = 0;

int interp_bridge_run(CpuState*, uint32_t) { return 0; }
int interp_bridge_run_loop(CpuState*, uint32_t, uint32_t, uint16_t, uint8_t) { return 0; }
int interp_bridge_run_scheduler(CpuState*, uint32_t, uint32_t, uint16_t) { return 0; }
int interp_bridge_run_until_quiescent(CpuState*, uint32_t) { return 0; }
int interp_bridge_run_interrupt(CpuState*, uint32_t) { return 0; }
int interp_bridge_resume_task(CpuState*, uint32_t, uint16_t, const uint32_t*, int) { return 0; }
void interp_bridge_set_master_deadline(uint64_t) {}
uint32_t interp_bridge_lle_resume_pc() { return 0; }
void interp_bridge_set_lle_resume_pc(uint32_t) {}
int interp_bridge_lle_took_wai() { return 0; }
int interp_bridge_lle_took_quiescent() { return 0; }
bool interp_bridge_in_lle_scheduler() { return false; }
int interp_bridge_lle_master_deadline_reached(CpuState*) { return 0; }
int32_t interp_bridge_lle_yield_unwind(CpuState*, uint32_t) { return kInterpYieldUnwind; }
int32_t interp_tier_dispatch(CpuState*, uint32_t) { return 0; }
int32_t interp_tier_dispatch_interrupt(CpuState*, uint32_t) { return 0; }
int32_t interp_tier_dispatch_popped_return(CpuState*, uint32_t, uint32_t, uint16_t) { return 0; }
int32_t interp_tier_run_call(CpuState*, uint32_t, uint32_t) { return 0; }
int32_t interp_tier_run_call_frame(CpuState*, uint32_t, uint32_t, uint8_t, uint32_t*) { return 0; }
void bridge_apu_flush(CpuState*) {}
uint32_t interp_bridge_rb_state_size() { return kInterpBridgeResidueSize; }
void interp_bridge_rb_state_save(uint8_t*) {}
void interp_bridge_rb_state_load(const uint8_t*) {}
void interp_bridge_dump_recent(int, FILE*) {}
int tier2_discover(uint32_t, uint32_t, uint32_t, int, int) { return -1; }
void tier2_record(uint32_t, uint32_t, uint32_t, int, int) {}
void Tier2CoverageReset() {}
void Tier2CoverageTick() {}
void Tier2CoverageWriteDefaultManifest(const char*) {}
