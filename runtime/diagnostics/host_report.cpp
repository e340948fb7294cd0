// runtime/diagnostics/host_report.cpp
#include "runtime/diagnostics/host_report.h"

void host_report_fatal(const char*) {}
