// platform/env_switch.h
//
// The one reader of the process environment: every developer switch (OSTRAVEIL_*, SNES_MULTITAP)
// and every variable the program consults goes through these functions, in every layer, so that
// what counts as "set" is decided here and not by a private helper of each module. Each switch is
// still read where and when its own module says (most once, at the first use, and kept in that
// module's record of switches); the README's developer section lists them all.
//
// Not for hot paths: a module reads a switch once and keeps the answer.
#pragma once

// The value, or null when the variable is not set.
const char* env_text(const char* name);
// The value when it is set and not empty, else null.
const char* env_nonempty_text(const char* name);
// Set at all, even to the empty text.
bool env_present(const char* name);
// Set to a non-empty value.
bool env_nonempty(const char* name);
// Set to a non-empty value that does not start with '0' ("0", "0ff" and "" are off).
bool env_on(const char* name);
