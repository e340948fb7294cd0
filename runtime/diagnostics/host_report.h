// runtime/diagnostics/host_report.h
//
// What a crash report needs to say about the process. (Interface seed.)
#pragma once

// Records the message of a fatal stop for the report.
void host_report_fatal(const char* message);
