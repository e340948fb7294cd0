// engine/interp_bridge_env.cpp
//
// The bridge's developer switches, read from the environment once per process into one record
// (BridgeEnv) that the run loop tests as plain fields. Reading them on every run or step would
// put getenv on the hottest path of the engine; a switch changed after the first run is not seen.
#include <cstdio>
#include <cstdlib>

#include "engine/interp_bridge_internal.h"
#include "platform/env_switch.h"

// Turns the text of the environment variables into typed settings with defaults and limits. The
// loader fills a local record, copies it whole into the shared one and only then raises the loaded
// flag, so a raised flag means that every field holds its final value.
BridgeEnv g_bridge_env;
bool g_bridge_env_loaded;

// ---- Developer switches ----

static PcRange env_range(const char* name) {
  // Both ends are hexadecimal and both must parse: "C08000-C080FF" switches the range on, while
  // "C08000" alone leaves it off.
  PcRange r{0, 0, false};
  const char* v = env_text(name);
  unsigned long lo = 0, hi = 0;
  if (v && sscanf(v, "%lx-%lx", &lo, &hi) == 2) r = {uint32_t(lo), uint32_t(hi), true};
  return r;
}

void bridge_env_load_slow() {
  BridgeEnv e{};
  const char* cap = env_text("OSTRAVEIL_INTERP_STEP_CAP");
  e.step_cap = 2000000;
  if (cap) {
    e.step_cap = atol(cap);
    // Text that is not a number reads as 0 and so ends at 1000, not at the default.
    if (e.step_cap < 1000) e.step_cap = 1000;
  }
  e.apu_flush_thresh = 1024;
  const char* thresh = env_text("OSTRAVEIL_LLE_APU_FLUSH_THRESH");
  if (thresh && thresh[0]) {
    long long t = strtoll(thresh, nullptr, 0);
    // The idle fast-forward compares this as unsigned, where a negative value would become huge
    // and hold back its flushes; 0 makes it flush after each replayed step.
    e.apu_flush_thresh = t < 0 ? 0 : t;
  }
  e.noapu = env_present("OSTRAVEIL_INTERP_NOAPU");
  e.d9ff = !env_on("OSTRAVEIL_NO_D9FF");
  e.pollgate = !env_on("OSTRAVEIL_NO_POLLGATE");
  e.vblank_ff = !env_on("OSTRAVEIL_NO_VBLANK_FF");
  e.loop_detect = !env_on("OSTRAVEIL_NO_LOOP_DETECT");
  e.vff_log = env_on("OSTRAVEIL_VFF_LOG");
  e.interp_trace = env_nonempty("OSTRAVEIL_INTERP_TRACE");
  const char* pctrace = env_text("OSTRAVEIL_INTERP_PCTRACE");
  e.pctrace = pctrace ? atol(pctrace) : 0;
  if (e.pctrace < 0) e.pctrace = 0;
  e.xce_trace = env_nonempty("OSTRAVEIL_XCE_TRACE");
  e.c2watch = env_nonempty("OSTRAVEIL_C2WATCH");
  e.trap_badpb = env_nonempty("OSTRAVEIL_TRAP_BADPB");
  e.dtrace = env_nonempty("OSTRAVEIL_INTERP_DTRACE");
  e.cyc_watch = env_range("OSTRAVEIL_CYC_WATCH");
  e.ibrwatch = env_range("OSTRAVEIL_IBRWATCH");
  const char* ibr_frame = env_text("OSTRAVEIL_IBRWATCH_FRAME");
  e.ibrwatch_frame = ibr_frame && ibr_frame[0] ? atoi(ibr_frame) : -1;
  e.yield_diag = env_nonempty("OSTRAVEIL_YIELD_DIAG");
  e.yield_stack_diag = env_nonempty("OSTRAVEIL_YIELD_STACK_DIAG");
  e.regwrite_diag = env_nonempty("OSTRAVEIL_REGWRITE_DIAG");
  e.apu_port_diag = env_nonempty("OSTRAVEIL_APU_PORT_DIAG");
  const char* bounce = env_text("OSTRAVEIL_LLE_BOUNCE");
  // Only a leading 0 forbids it; an unset or empty variable allows it.
  e.bounce_allowed_env = !(bounce && bounce[0] == '0');
  const char* target = env_text("OSTRAVEIL_LLE_INTERP_TARGET");
  // The mask keeps a given address within 24 bits, so it can't collide with -1, which means none.
  e.interp_target = target && target[0] ? int32_t(strtoul(target, nullptr, 16) & 0xFFFFFF) : -1;
  e.deadline_diag = env_nonempty("OSTRAVEIL_DEADLINE_DIAG");
  e.trap_yield = env_range("OSTRAVEIL_TRAP_YIELD");
  e.wlog_interp_target = 0xBB8CB5;
  const char* wlog_target = env_text("OSTRAVEIL_WLOG_INTERP_TARGET");
  if (wlog_target && wlog_target[0])
    e.wlog_interp_target = uint32_t(strtoul(wlog_target, nullptr, 16) & 0xFFFFFF);
  e.wlog_state = env_present("OSTRAVEIL_WLOG_STATE");
  // Sums up the step traces in one flag; ranges count by their on field, since 0-0 is a valid
  // range.
  e.step_traces = e.interp_trace || e.pctrace || e.xce_trace || e.c2watch || e.trap_badpb ||
                  e.dtrace || e.cyc_watch.on || e.ibrwatch.on;
  g_bridge_env = e;
  g_bridge_env_loaded = true;
}
