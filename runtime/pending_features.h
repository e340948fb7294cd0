// runtime/pending_features.h
//
// Runtime features the desktop host already calls but that are not built yet: the post-mortem
// report. Each is declared here under its final name with the contract its callers rely on;
// runtime/pending_features.cpp holds a stand-in body that does the least harmful thing. When a
// feature lands, its declaration moves to the feature's own header and its stand-in is deleted
// from pending_features.cpp (a leftover stand-in shows up at once as a duplicate definition).
#pragma once

// ---- Post-mortem report ----
// Writes the run report ("last_run_report.json") for reason "seh", "signal" or "atexit"; fault
// is the platform's description of a hardware fault (platform/crash.h) or null. Stand-in:
// nothing is written.
void vexlin_post_mortem_dump(const char* reason, const void* fault);
