// runtime/diagnostics/framedump.cpp
//
// Placeholder until the frame dump is built: dumping stays off.
#include "runtime/diagnostics/framedump.h"

FrameDumpCallback g_framedump_callback = nullptr;
