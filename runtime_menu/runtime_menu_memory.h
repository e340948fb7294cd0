// runtime_menu/runtime_menu_memory.h
//
// Every allocation of the in-game menu goes through these two calls, so that a test can make the
// n-th one fail and check that a half-built menu gives back everything it took.
#pragma once
#include <cstddef>

// Zero-filled, like calloc; null on failure (including a count * size that overflows).
void* runtime_menu_calloc(size_t count, size_t size);
void runtime_menu_free(void* p);
// A copy of text in menu memory; null when text is null or memory runs out.
char* runtime_menu_strdup(const char* text);

// Test seam: replaces the allocator pair (null for either restores calloc and free).
void runtime_menu_set_allocator_for_tests(void* (*calloc_fn)(size_t, size_t),
                                          void (*free_fn)(void*));
