// tests/fuzz/keybinds_ini_fuzz.cpp
//
// libFuzzer target of the keybinds.ini reader and writer. An input is the file; after it is
// read:
// - every binding is a scancode SDL has (or 0), and the pad words stay within their 12 bits;
// - a file with a damaged line is not rewritten (its bytes stay);
// - any other is, and reading the written file gives the same bindings again.
//
// With QF_FUZZ_WRITE_SEEDS=<folder> in the environment it writes the default file, one with the
// extra key names, players 3 to 8, and damaged lines there.
#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/keybinds.h"

namespace {

void write_seeds(const std::string& folder) {
  // The default file, as the program writes it where there is none.
  keybinds_file_set_path((folder + "/default").c_str());
  keybinds_file_load();
  fuzz_write_seed(folder, "names",
                  "[player1]\nstart = Enter\nselect = rshift\na = None\nb =\nx = esc\n  y  =  Keypad 7  \n"
                  "[Player2]\nup = W\n[player5]\nleft = lctrl\n; comment\n# another\n");
  fuzz_write_seed(folder, "damaged", std::string("[player2]\r\nup = W\r\ndown = S") + std::string(1, '\0') +
                                         "x\r\n[player8]\nright = \x7f\nl = Q\n");
}

std::string s_path;

void check_bindings() {
  const KeybindsFilePlayer* players = keybinds_file_players();
  for (int p = 0; p < kKeybindsFilePlayers; p++)
    for (int b = 0; b < kKeybindsFileRows; b++) {
      const int32_t code = players[p].scancode[b];
      FUZZ_CHECK(code >= 0 && code < SDL_NUM_SCANCODES);
    }
  static uint8_t all_held[SDL_NUM_SCANCODES];
  memset(all_held, 1, sizeof(all_held));
  for (int p = 1; p <= kKeybindsFilePlayers; p++) FUZZ_CHECK(keybinds_read_player_runner(all_held, p) <= 0xFFF);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_write_seeds_if_asked(write_seeds);
  s_path = fuzz_scratch_dir() + "/keybinds.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch_file("keybinds.ini", data, size);
  keybinds_file_set_path(s_path.c_str());
  keybinds_file_load();
  check_bindings();
  KeybindsFilePlayer read[kKeybindsFilePlayers];
  memcpy(read, keybinds_file_players(), sizeof(read));
  const bool saved = keybinds_file_save();
  std::string after;
  FUZZ_CHECK(fuzz_read_file(s_path, &after));
  bool damaged = false;
  for (size_t i = 0; i < size; i++) {
    const uint8_t c = data[i];
    // A control byte, unless it is a tab, a newline or a carriage return that ends a line.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) damaged = true;
    if (c == '\r') {
      size_t j = i;
      while (j < size && data[j] == '\r') j++;
      if (j < size && data[j] != '\n') damaged = true;
    }
  }
  if (damaged) {
    FUZZ_CHECK(!saved && after == std::string(reinterpret_cast<const char*>(data), size));
    return 0;
  }
  FUZZ_CHECK(saved);
  keybinds_file_set_path(s_path.c_str());
  keybinds_file_load();
  FUZZ_CHECK(memcmp(read, keybinds_file_players(), sizeof(read)) == 0);
  return 0;
}
