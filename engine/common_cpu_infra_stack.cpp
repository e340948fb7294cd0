// engine/common_cpu_infra_stack.cpp
//
// The bookkeeping that lets generated bodies and the interpreter nest: the call stack of
// generated code (names, entry S, return-address byte counts, tail-call marks), the tail-call
// return context, the interrupt-context depth, the resolution of non-local returns to a count of
// host frames, and the ledger of calls abandoned with a balanced stack.
//
// The stack holds 64 frames. A push beyond that is not stored but counted, and the pops that
// match those pushes consume the count first, so a deep excursion comes back to the frames that
// were really stored. The watchdog empties the stack at the start of every frame.
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "platform/env_switch.h"
#include "snes/cpu.h"

// Keeps five parallel arrays, all indexed by g_vexlin_stack_top, so that one index describes one
// running body. A push copies S and the return-byte count out of g_cpu, so g_cpu.host_return_valid
// must be set before the body pushes its name. Taking a pending tail-call context marks the
// innermost frame, and the two cpu_resolve functions walk the same arrays to turn an S value into
// a number of host frames to leave. Pushes and pops also open and close the scoped write log. The
// abandon ledger shares no data with the stack; it works from the entry S its caller passes.
const char* g_vexlin_stack[kVexlinStackDepth];
int32_t g_vexlin_stack_top = 0;
uint16_t g_cpu_entry_s[kVexlinStackDepth];
// Size of the return address lying just above the frame's entry S on the guest stack: 2, 3, or 0
// when no such count was given.
uint8_t g_cpu_entry_return_frame[kVexlinStackDepth];
// 1 lets find_ancestor match the frame by its entry S. Interpreter frames are pushed with 0, and a
// body loses its 1 when cpu_take_tailcall_return_context is called with a null s.
uint8_t g_cpu_entry_s_valid[kVexlinStackDepth];
// 1 leaves the frame out of the host-frame count made by skip_count_above.
uint8_t g_cpu_entry_tailcall[kVexlinStackDepth];
const char* g_last_vexlin_func = "(none)";
// Index of the frame whose push opened the write-log scope, -1 while there is none. The pop of
// that same index closes the scope.
int32_t g_wlog_aot_slot = -1;

// Holds a single pending hand-over, not a queue: a second inherit before the take overwrites the
// first.
uint8_t g_tailcall_context_valid = 0;
uint16_t g_tailcall_entry_s = 0;
uint8_t g_tailcall_hrv = 0;
uint32_t g_interrupt_context_depth = 0;

CpuUnresolvedAbandon g_unresolved_abandons[kUnresolvedAbandonSites];
int32_t g_unresolved_abandon_count = 0;
uint64_t g_unresolved_abandon_total = 0;
uint64_t g_unresolved_abandon_overflow = 0;

// Non-zero only while the stored stack is full, because a push is dropped only at the cap and pops
// use up this count before they touch a stored frame.
static uint32_t s_dropped_pushes = 0;
// -1 until the first push beyond the cap reads the environment, then 0 or 1 for the rest of the
// run.
static int s_cap_abort = -1;            // OSTRAVEIL_STACK_CAP_ABORT exists
static const char* s_scope_prefix = nullptr;  // names that open a write-log scope
static size_t s_scope_prefix_length = 0;

// ---------------------------------------------------------------------------------------------
// Push and pop

[[noreturn]] static void stack_cap_abort(const char* name) {
  fprintf(stderr, "\n[vexlin-stack-cap] next=%s depth=%d\n", name ? name : "(null)",
          g_vexlin_stack_top);
  VexlinStackDump();
  fflush(stderr);
  abort();
}

static void maybe_open_scope(const char* name, int32_t index) {
  // One scope at a time: a matching name pushed inside an open scope does not open another, so its
  // writes belong to the outer one. The null test has to come before strncmp below.
  if (g_wlog_aot_slot >= 0 || !name || !wlog_scope_available()) return;
  if (!s_scope_prefix) {
    const char* prefix = env_text("OSTRAVEIL_WLOG_FUNC_PREFIX");
    // The prefix is settled once and kept, so changing the environment variable later has no
    // effect.
    s_scope_prefix = prefix && prefix[0] ? prefix : "vram_payload_handler_M";
    s_scope_prefix_length = strlen(s_scope_prefix);
  }
  if (strncmp(name, s_scope_prefix, s_scope_prefix_length) != 0) return;
  wlog_scope_enter(name);
  g_wlog_aot_slot = index;
}

// The index is taken before the top moves, and the same index fills all five arrays. S is recorded
// as it stands at the push, so a body has to push its name before it moves S, or later searches by
// entry S will miss it.
static void push_frame(const char* name, uint8_t compiled) {
  if (g_vexlin_stack_top >= kVexlinStackDepth) {
    if (s_cap_abort < 0) s_cap_abort = env_present("OSTRAVEIL_STACK_CAP_ABORT") ? 1 : 0;
    if (s_cap_abort) stack_cap_abort(name);
    s_dropped_pushes++;
    // The name is recorded even without a slot, so log lines still show the body that is running.
    g_last_vexlin_func = name;
    return;
  }
  const int32_t index = g_vexlin_stack_top++;
  const uint8_t hrv = g_cpu.host_return_valid;
  g_vexlin_stack[index] = name;
  g_cpu_entry_s[index] = g_cpu.sp;
  // Values other than 2 and 3 become 0, so the post-return search adds nothing to S for a frame
  // without a known return address.
  g_cpu_entry_return_frame[index] = (hrv == 2 || hrv == 3) ? hrv : 0;
  g_cpu_entry_s_valid[index] = compiled;
  g_cpu_entry_tailcall[index] = 0;
  g_last_vexlin_func = name;
  maybe_open_scope(name, index);
}

void VexlinStackPush(const char* name) { push_frame(name, 1); }
// Interpreter frames cannot be found by entry S, yet they still count as host frames when a search
// finds a frame further out.
void VexlinStackPushInterpreter(const char* name) { push_frame(name, 0); }

static const char* innermost_name() {
  return g_vexlin_stack_top > 0 ? g_vexlin_stack[g_vexlin_stack_top - 1] : "(none)";
}

const char* VexlinStackPop() {
  if (s_dropped_pushes > 0) {
    // This pop matches a push that was never stored; the stored frames stay.
    s_dropped_pushes--;
  } else if (g_vexlin_stack_top > 0) {
    // Tested before the top moves. With the scope at slot 3 and six frames stored, the pops of
    // slots 5 and 4 leave it open and the pop of slot 3 closes it.
    if (g_wlog_aot_slot == g_vexlin_stack_top - 1) {
      wlog_scope_exit();
      g_wlog_aot_slot = -1;
    }
    g_vexlin_stack_top--;
  } else {
    g_vexlin_stack_top = 0;
  }
  // After a dropped push is consumed, this is the deepest stored frame, since the names of dropped
  // frames were not kept.
  g_last_vexlin_func = innermost_name();
  return g_last_vexlin_func;
}

const char* VexlinStackPopYield() { return VexlinStackPop(); }

uint32_t vexlin_stack_dropped_pushes() { return s_dropped_pushes; }

// An open write-log scope has to be closed first, because its frame will no longer be popped. Old
// slot contents stay in the arrays and are overwritten by later pushes. The tail-call context and
// the interrupt depth are left alone.
void vexlin_stack_reset() {
  if (g_wlog_aot_slot >= 0) {
    wlog_scope_exit();
    g_wlog_aot_slot = -1;
  }
  g_vexlin_stack_top = 0;
  s_dropped_pushes = 0;
}

// ---------------------------------------------------------------------------------------------
// Dumps

void VexlinStackDump() {
  fprintf(stderr, "Vexlin call stack (%d deep):\n", g_vexlin_stack_top);
  int line = 0;
  // Numbers the lines from the innermost frame, so [0] is the running body;
  // vexlin_dump_frame_array prints the real array index instead.
  for (int32_t i = g_vexlin_stack_top - 1; i >= 0 && line < kVexlinStackDepth; i--, line++)
    fprintf(stderr, "  [%d] %s\n", line, g_vexlin_stack[i] ? g_vexlin_stack[i] : "(null)");
}

// A match_s of 0 marks no frame. The marker compares the plain entry S, without return bytes, and
// does not look at the valid flag, so a marked frame is not necessarily one find_ancestor would
// accept.
void vexlin_dump_frame_array(FILE* file, uint16_t match_s) {
  const int32_t top = g_vexlin_stack_top > kVexlinStackDepth ? kVexlinStackDepth
                                                             : g_vexlin_stack_top;
  for (int32_t i = top - 1; i >= 0; i--) {
    fprintf(file, "    [%2d] entry_s=$%04X hrv=%u %s%s%s%s\n", i, g_cpu_entry_s[i],
            g_cpu_entry_return_frame[i], g_vexlin_stack[i] ? g_vexlin_stack[i] : "?",
            g_cpu_entry_tailcall[i] ? " (tail)" : "", i == top - 1 ? "   <- innermost" : "",
            match_s != 0 && g_cpu_entry_s[i] == match_s ? "   <== MATCH" : "");
  }
  fflush(file);
}

void VexlinStackBalDumpStderr() {
  fprintf(stderr, "=== stack-balance auditor: disabled ===\n");
  fflush(stderr);
}

void VexlinStackBalDumpJson(FILE* file) {
  fprintf(file, "  \"stack_balance\": [],\n");
  fprintf(file, "  \"stack_balance_disabled\": true,\n");
}

// ---------------------------------------------------------------------------------------------
// Tail calls and interrupt contexts

void cpu_tailcall_inherit_return_context(uint16_t s, uint8_t byte_count) {
  g_tailcall_context_valid = 1;
  g_tailcall_entry_s = s;
  g_tailcall_hrv = byte_count;
}

// Consumes the pending context, so a second call without a new inherit returns 0. With a null s
// the innermost frame is withdrawn from S searches even when nothing is pending, and it does not
// get the tail-call mark.
int cpu_take_tailcall_return_context(uint16_t* s, uint8_t* byte_count) {
  const int32_t innermost = g_vexlin_stack_top - 1;
  if (!s) {
    // The caller gives up identifying its frame by entry S.
    if (innermost >= 0) g_cpu_entry_s_valid[innermost] = 0;
    if (!g_tailcall_context_valid) return 0;
    if (byte_count) *byte_count = g_tailcall_hrv;
    g_tailcall_context_valid = 0;
    return 1;
  }
  if (!g_tailcall_context_valid) return 0;
  *s = g_tailcall_entry_s;
  if (byte_count) *byte_count = g_tailcall_hrv;
  g_tailcall_context_valid = 0;
  // The frame runs in place of the one that jumped to it, so it is marked to be left out of the
  // skip count.
  if (innermost >= 0) g_cpu_entry_tailcall[innermost] = 1;
  return 1;
}

// Save and restore work as a pair around code that may set or take a context of its own. Restore
// also writes back an invalid context, which cancels whatever was left pending in between.
void cpu_tailcall_context_save(CpuTailcallContext* record) {
  if (!record) return;
  record->valid = g_tailcall_context_valid;
  record->entry_s = g_tailcall_entry_s;
  record->hrv = g_tailcall_hrv;
}

void cpu_tailcall_context_restore(const CpuTailcallContext* record) {
  if (!record) return;
  g_tailcall_context_valid = record->valid;
  g_tailcall_entry_s = record->entry_s;
  g_tailcall_hrv = record->hrv;
}

void cpu_interrupt_context_enter() { g_interrupt_context_depth++; }

uint32_t cpu_interrupt_context_leave() {
  // A leave without a matching enter stays at 0; the unsigned count would otherwise wrap and
  // report an active interrupt for good.
  if (g_interrupt_context_depth > 0) g_interrupt_context_depth--;
  return g_interrupt_context_depth;
}

int cpu_interrupt_context_active() { return g_interrupt_context_depth != 0; }

// ---------------------------------------------------------------------------------------------
// Non-local returns

// Frames from index n + 2 to the innermost that are not tail-call frames, plus one.
static int32_t skip_count_above(int32_t n) {
  // The frame directly inside the target accounts for the starting 1, whatever its tail-call mark.
  // With five frames stored and n = 1, indexes 3 and 4 are examined: both plain gives 3, one of
  // them a tail call gives 2.
  int32_t skip = 1;
  for (int32_t k = n + 2; k < g_vexlin_stack_top; k++)
    if (!g_cpu_entry_tailcall[k]) skip++;
  return skip;
}

// The outer frame whose entry S (plus its return bytes, when asked) is the given S; the
// innermost frame is never a candidate. -1 when none.
static int32_t find_ancestor(uint16_t s, bool after_return) {
  const int32_t depth = g_vexlin_stack_top;
  // Fewer than two frames leave no outer frame to return to.
  if (depth < 2 || depth > kVexlinStackDepth) return -1;
  // Searches from the inside out, so when several frames share an entry S the nearest one wins.
  for (int32_t n = depth - 2; n >= 0; n--) {
    if (!g_cpu_entry_s_valid[n]) continue;
    // A frame entered with S=$01F0 and a 2-byte return address has the key $01F2 after its return
    // and $01F0 before it. The sum wraps at 16 bits, as S does.
    const uint16_t key = after_return
                             ? static_cast<uint16_t>(g_cpu_entry_s[n] + g_cpu_entry_return_frame[n])
                             : g_cpu_entry_s[n];
    if (key == s) return n;
  }
  return -1;
}

static int s_trap_configured = 0;
static char s_trap_names[16][64];
static int s_trap_name_count = 0;
static int s_trap_frame_lo = 0;
static int s_trap_frame_hi = 0;

// Parses a comma-separated list of up to 16 names, each cut to 63 characters, and skips empty
// items. It runs once, at the first ancestor search.
static void trap_configure() {
  s_trap_configured = 1;
  const char* list = env_text("OSTRAVEIL_TRAP_ANCESTOR");
  if (list) {
    const char* p = list;
    while (*p && s_trap_name_count < 16) {
      const char* comma = strchr(p, ',');
      const size_t length = comma ? static_cast<size_t>(comma - p) : strlen(p);
      if (length > 0) {
        const size_t kept = length > 63 ? 63 : length;
        memcpy(s_trap_names[s_trap_name_count], p, kept);
        s_trap_names[s_trap_name_count][kept] = 0;
        s_trap_name_count++;
      }
      if (!comma) break;
      p = comma + 1;
    }
  }
  const char* frames = env_text("OSTRAVEIL_TRAP_ANCESTOR_FRAMES");
  // Anything but two numbers clears both bounds, which trap_matches takes as no limit on the
  // frame.
  if (frames && sscanf(frames, "%d-%d", &s_trap_frame_lo, &s_trap_frame_hi) != 2)
    s_trap_frame_lo = s_trap_frame_hi = 0;
}

static bool trap_matches() {
  if (!s_trap_configured) trap_configure();
  if (s_trap_name_count == 0) return false;
  if (s_trap_frame_hi != 0 &&
      (snes_frame_counter < s_trap_frame_lo || snes_frame_counter > s_trap_frame_hi))
    return false;
  // A name matches when it occurs anywhere in the name of a stored frame, not only the innermost
  // one.
  for (int32_t i = 0; i < g_vexlin_stack_top && i < kVexlinStackDepth; i++) {
    if (!g_vexlin_stack[i]) continue;
    for (int k = 0; k < s_trap_name_count; k++)
      if (strstr(g_vexlin_stack[i], s_trap_names[k])) return true;
  }
  return false;
}

// Returns how many host frames to leave, or -1 when no outer frame entered with this S. The trap
// only prints; the result is worked out before it and does not depend on it.
int32_t cpu_resolve_ancestor_skip(uint16_t return_s) {
  const int32_t n = find_ancestor(return_s, false);
  const int32_t skip = n < 0 ? -1 : skip_count_above(n);
  if (trap_matches()) {
    fprintf(stderr, "[trap-anc] f%d ret_s=$%04X top=%d -> skip=%d\n", snes_frame_counter,
            return_s, g_vexlin_stack_top, skip);
    vexlin_dump_frame_array(stderr, return_s);
  }
  return skip;
}

// Expects S as it is after the return address has been popped, where cpu_resolve_ancestor_skip
// expects the entry value itself.
int32_t cpu_resolve_post_return_skip(uint16_t return_s) {
  const int32_t n = find_ancestor(return_s, true);
  return n < 0 ? -1 : skip_count_above(n);
}

// ---------------------------------------------------------------------------------------------
// Balanced abandons

static bool s_legacy_hrv_reported = false;

int32_t cpu_unresolved_abandon_balanced(CpuState* state, uint32_t site, uint16_t entry_s,
                                        uint8_t byte_count) {
  site &= 0xFFFFFF;
  // A count of 1 is not a return-address size. It is reported once per run and then handled as 0,
  // so S goes back to entry_s and the ledger records 0.
  if (byte_count == 1) {
    if (!s_legacy_hrv_reported) {
      s_legacy_hrv_reported = true;
      fprintf(stderr,
              "[abandon_balanced] LEGACY hrv==1 seen at $%06X (S=$%04X entry_s=$%04X) \xE2\x80\x94 "
              "a host_return_valid setter still writes boolean 1; frame size unknown, restoring "
              "entry baseline only\n",
              site, state->sp, entry_s);
    }
    byte_count = 0;
  }
  // Puts S where a normal return would leave it: entry_s $01F0 with 2 return bytes gives $01F2.
  // Both exits below store this value, so a full ledger does not change what the guest sees.
  const uint16_t new_s = static_cast<uint16_t>(entry_s + byte_count);
  g_unresolved_abandon_total++;
  int32_t index = 0;
  while (index < g_unresolved_abandon_count && g_unresolved_abandons[index].site != site) index++;
  if (index == g_unresolved_abandon_count) {
    // Once the table is full, new sites share one overflow count, while sites already listed keep
    // their own.
    if (g_unresolved_abandon_count >= kUnresolvedAbandonSites) {
      g_unresolved_abandon_overflow++;
      state->sp = new_s;
      return 0;
    }
    CpuUnresolvedAbandon& added = g_unresolved_abandons[g_unresolved_abandon_count++];
    // Hits start at 0 because the shared code below counts this first hit too.
    added = CpuUnresolvedAbandon{site, 0, snes_frame_counter, snes_frame_counter, 0};
    fprintf(stderr,
            "[unresolved-abandon] first hit site=$%06X frame=%d entry_s=$%04X hrv=%u (handler "
            "side effects SKIPPED \xE2\x80\x94 authorize this dispatch)\n",
            site, snes_frame_counter, entry_s, byte_count);
  }
  // For a new site, index still equals the old count, which is the row just added.
  CpuUnresolvedAbandon& entry = g_unresolved_abandons[index];
  entry.hits++;
  entry.last_frame = snes_frame_counter;
  entry.last_hrv = byte_count;
  state->sp = new_s;
  return 0;
}

void CpuUnresolvedAbandonDumpJson(FILE* file) {
  // Writes a fragment with a trailing comma, so the caller has to put another member after it.
  fprintf(file,
          "  \"unresolved_abandons\": {\n    \"total_hits\": %llu,\n    \"distinct_sites\": %d,\n"
          "    \"overflowed_hits\": %llu,\n    \"sites\": [",
          static_cast<unsigned long long>(g_unresolved_abandon_total), g_unresolved_abandon_count,
          static_cast<unsigned long long>(g_unresolved_abandon_overflow));
  for (int32_t i = 0; i < g_unresolved_abandon_count; i++) {
    const CpuUnresolvedAbandon& e = g_unresolved_abandons[i];
    fprintf(file,
            "%s\n      {\"site\": \"0x%06X\", \"hits\": %llu, \"first_frame\": %d, "
            "\"last_frame\": %d, \"last_hrv\": %u}",
            i == 0 ? "" : ",", e.site, static_cast<unsigned long long>(e.hits), e.first_frame,
            e.last_frame, e.last_hrv);
  }
  fprintf(file, "\n    ]\n  },\n");
}

// ---------------------------------------------------------------------------------------------
// Support routines for generated code

void* vexlin_snap_lookup() { return nullptr; }

// Works on the emulated processor object g_snes_cpu, not on g_cpu, the state generated bodies use.
void SnesEnterNativeMode() {
  Cpu* cpu = g_snes_cpu;
  if (!cpu) return;
  cpu->e = 0;
  cpu->sp = 0x01FF;
  cpu->dp = 0;
  cpu->i = 1;
  cpu->d = 0;
  cpu->xf = 0;
  cpu->mf = 0;
}
