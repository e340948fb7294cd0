// game/host_contract.h
//
// The game descriptor that `main` hands to the desktop host. (Interface seed: the game glue fills
// in the whole record.)
#pragma once

struct RtlGameInfo;

struct GameHostDescriptor {
  const char* display_name;
  const char* window_title;
  const char* launcher_title;
  const char* region;
  const char* default_rom_name;
  const char* expected_rom_sha256;
  const char* expected_rom_crc32;
  const char* slug;
  const char* version;
  const char* env_prefix;
  void* launcher_extra;
  const char* default_config_text;
  const RtlGameInfo* game_info;
  int players;
};

extern const GameHostDescriptor kGameHost;

// The whole desktop process for one game descriptor; returns the process exit code.
int ostraveil_desktop_main(const GameHostDescriptor* descriptor, int argc, char** argv);
