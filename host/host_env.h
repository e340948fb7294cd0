// host/host_env.h
//
// The host's developer switches: environment variables named "OSTRAVEIL_<name>", or, for a game
// whose descriptor carries an environment prefix, "<prefix>_<name>" when the first is unset. All
// switches of the host are read through HostGetenv, never with getenv directly, so that a game can
// rename them as a whole; hot paths read them once and keep the value.
#pragma once

// The value of "OSTRAVEIL_<name>", else of "<prefix>_<name>" with the prefix set by
// HostEnvSetPrefix; null when both are unset or empty. The value stays valid until the variable
// is changed.
const char* HostGetenv(const char* name);

// The descriptor's environment prefix (null or empty: none). Start-up sets it once.
void HostEnvSetPrefix(const char* prefix);

// A switch as a number (strtol base 0); fallback when unset or empty.
long HostGetenvLong(const char* name, long fallback);

// Sets the switch to the empty text under both names (OSTRAVEIL_ and the game's prefix), so that
// it reads as unset here and in a process started from here.
void HostEnvClear(const char* name);
