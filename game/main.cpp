// game/main.cpp
//
// The program's entry point. Until the desktop host exists it only says so.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  fprintf(stderr, "quarrelfield: the desktop host is not built yet\n");
  return 1;
}
