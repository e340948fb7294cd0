// runtime/diagnostics/host_report.h
//
// What a crash report needs to say about the process. For now it keeps the message of a fatal
// stop; the breadcrumb ring and the report sections join it later.
#pragma once
#include <cstddef>

// Records the message of a fatal stop for the report ("(null)" for a null message, at most 511
// characters). Later calls replace it. Safe from any thread.
void host_report_fatal(const char* message);

// 1 once a fatal message has been recorded, else 0.
int host_report_has_fatal();

// Copies the recorded fatal message into out, cut to size - 1 characters and NUL-terminated
// (nothing is written when out is null or size is 0). Returns host_report_has_fatal().
int host_report_copy_fatal(char* out, size_t size);
