// runtime_menu/runtime_menu_memory.cpp
//
// The menu's allocator pair. The pointers are read only while a menu is built or destroyed, never
// per frame, so the indirection costs nothing that matters.
#include "runtime_menu/runtime_menu_memory.h"

#include <cstdlib>
#include <cstring>

static void* (*s_calloc)(size_t, size_t) = calloc;
static void (*s_free)(void*) = free;

void runtime_menu_set_allocator_for_tests(void* (*calloc_fn)(size_t, size_t),
                                          void (*free_fn)(void*)) {
  if (calloc_fn && free_fn) {
    s_calloc = calloc_fn;
    s_free = free_fn;
  } else {
    s_calloc = calloc;
    s_free = free;
  }
}

void* runtime_menu_calloc(size_t count, size_t size) {
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  return s_calloc(count, size);
}

void runtime_menu_free(void* p) {
  if (p) s_free(p);
}

char* runtime_menu_strdup(const char* text) {
  if (!text) return nullptr;
  size_t n = strlen(text);
  char* copy = static_cast<char*>(runtime_menu_calloc(n + 1, 1));
  if (copy) memcpy(copy, text, n);
  return copy;
}
