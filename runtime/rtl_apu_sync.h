// runtime/rtl_apu_sync.h
//
// The deferred catch-up of the audio unit (runtime/rtl_apu_sync.cpp); the rest of the module's
// interface is declared with the runtime's other frame-timing functions in runtime/common_rtl.h.
#pragma once

// The engine's periodic catch-up. On the frame timeline the unit is only owed the time up to the
// guest's present: it runs it before the next port access, state save or frame end, or whatever
// else looks at it first. In the catch-up mode it runs at once, as rtl_sync_apu_to_cpu_locked
// does. Takes the audio lock where it runs the unit.
void rtl_defer_apu_sync();
