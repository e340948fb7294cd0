// tests/e2e/identity_probe.cpp
//
// The program with a stock-ROM identity: this build's descriptor carries none (no dump's digest
// is known yet), which leaves the mod catalog unavailable. The probe runs the same desktop host
// with the game's descriptor and one change, the SHA-256 given as its first argument, so the end
// to end tests can reach the mod catalog's start-up, commit and activation.
//
//   identity_probe SHA256 ARGS...   runs the host with ARGS (the program name kept)
#include <vector>

#include "game/host_contract.h"
#include "host/game_host.h"

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  static GameHostDescriptor game = kGameHost;
  game.expected_rom_sha256 = argv[1];
  std::vector<char*> args = {argv[0]};
  for (int i = 2; i < argc; i++) args.push_back(argv[i]);
  args.push_back(nullptr);
  return ostraveil_desktop_main(&game, int(args.size()) - 1, args.data());
}
