// host/host_main.h
//
// The desktop process around the game. (Interface seed: grows as the host is built.)
#pragma once

// The audio mutex shared with the SDL audio thread; re-entrant per thread.
void RtlApuLock();
void RtlApuUnlock();

// The fatal stop: reports, shows and prints the message, then exits with code 1.
[[noreturn]] void Die(const char* message);
