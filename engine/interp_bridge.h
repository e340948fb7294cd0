// engine/interp_bridge.h
//
// The interpreter bridge: runs the main CPU's guest code on the interpreter against the emulated
// machine, one instruction at a time, keeping the master clock, the beam and the deferred audio
// time in step; bounces calls into generated bodies; stops at yields the frame drivers act on.
// (Interface seed: the bridge module fills in the rest of its contract.)
#pragma once
#include <cstdint>
#include <cstdio>

struct CpuState;

// Continuation code of a yield unwind, returned by tier entry points and generated bodies.
constexpr int32_t kInterpYieldUnwind = 0x40000000;

// PC of the instruction being executed, for the WRAM write log; 0 between runs.
extern uint32_t g_interp_wlog_pc24;
extern uint64_t g_interp_bridge_steps;
extern uint64_t g_interp_bridge_bounces;

// Runs (results: 1 yielded or completed, 0 bailed, n + 2 a nested non-local return).
int interp_bridge_run(CpuState* cpu, uint32_t pc24);
int interp_bridge_run_loop(CpuState* cpu, uint32_t pc24, uint32_t yield_pc, uint16_t flag_addr,
                           uint8_t flag_value);
int interp_bridge_run_scheduler(CpuState* cpu, uint32_t pc24, uint32_t yield_pc,
                                uint16_t flag_addr);
int interp_bridge_run_until_quiescent(CpuState* cpu, uint32_t pc24);
int interp_bridge_run_interrupt(CpuState* cpu, uint32_t pc24);
int interp_bridge_resume_task(CpuState* cpu, uint32_t pc24, uint16_t exit_s,
                              const uint32_t* stop_pcs, int count);

// Scheduler controls used by the frame drivers.
void interp_bridge_set_master_deadline(uint64_t deadline);
uint32_t interp_bridge_lle_resume_pc();
void interp_bridge_set_lle_resume_pc(uint32_t pc);
int interp_bridge_lle_took_wai();
int interp_bridge_lle_took_quiescent();
bool interp_bridge_in_lle_scheduler();

// Yield primitives for generated code.
int interp_bridge_lle_master_deadline_reached(CpuState* cpu);
int32_t interp_bridge_lle_yield_unwind(CpuState* cpu, uint32_t resume);

// Tier entry points (continuation codes: kInterpYieldUnwind, k > 0 frames to skip, 0 continue).
int32_t interp_tier_dispatch(CpuState* cpu, uint32_t pc);
int32_t interp_tier_dispatch_interrupt(CpuState* cpu, uint32_t pc);
int32_t interp_tier_dispatch_popped_return(CpuState* cpu, uint32_t target, uint32_t site,
                                           uint16_t saved_s);
int32_t interp_tier_run_call(CpuState* cpu, uint32_t target, uint32_t site);
int32_t interp_tier_run_call_frame(CpuState* cpu, uint32_t target, uint32_t site,
                                   uint8_t return_bytes, uint32_t* return_target);

// Deferred APU time.
void bridge_apu_flush(CpuState* cpu);

// The bridge's block of the rollback residue ("SRBI", 584 bytes).
constexpr uint32_t kInterpBridgeResidueSize = 584;
uint32_t interp_bridge_rb_state_size();
void interp_bridge_rb_state_save(uint8_t* buf);
void interp_bridge_rb_state_load(const uint8_t* buf);

void interp_bridge_dump_recent(int n, FILE* file);

// Coverage discovery, kept beside the bridge (inert while capture is off).
int tier2_discover(uint32_t site, uint32_t target, uint32_t bits, int kind, int mode);
void tier2_record(uint32_t site, uint32_t target, uint32_t bits, int kind, int outcome);
void Tier2CoverageReset();
void Tier2CoverageTick();
void Tier2CoverageWriteDefaultManifest(const char* title);
