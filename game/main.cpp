// game/main.cpp
//
// The program's entry point: the desktop host runs the whole process for this game.
#include "game/host_contract.h"

int main(int argc, char** argv) { return ostraveil_desktop_main(&kGameHost, argc, argv); }
