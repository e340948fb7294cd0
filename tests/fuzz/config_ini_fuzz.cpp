// tests/fuzz/config_ini_fuzz.cpp
//
// libFuzzer target of the config.ini reader, its conversions and its writer. An input is up to
// three files, cut at the lines "----": config.ini, a.ini (which the others may include) and
// config.local.ini. They are read as start-up reads them; then:
// - every field the reader checks holds a value of its range (or its built-in default);
// - the conversions are written back; when that succeeds, reading the files again finds nothing
//   left to convert;
// - a file the reader did not take whole is not rewritten (its bytes stay); any other is, and
//   the written file reads back whole.
// The only way out through Die is the reader's limit on bindings ("Too many keys", "Too many
// joypad keys"); Die here throws, so such an input just ends early.
//
// With QF_FUZZ_WRITE_SEEDS=<folder> in the environment it writes the default configuration, a
// file with the old forms the reader converts, includes (also of itself) and damaged lines there.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/tzk_config.h"
#include "host/tzk_config_writer.h"
#include "host/util.h"

namespace {

struct DieCalled {
  const char* message;
};

const char kCut[] = "\n----\n";

void write_seeds(const std::string& folder) {
  fuzz_write_seed(folder, "default", ConfigDefaultText(nullptr, true));
  fuzz_write_seed(folder, "old_forms",
                  std::string("[Graphics]\r\nOutputMethod = SDL-Software\r\n[GamepadMap]\r\nGamepadDeadzone = 10000 # x\r\n"
                              "[KeyMap]\r\nVolumeUp = Shift+=, Ctrl+U\r\nVolumeDown = shift+-\r\n[Sound]\r\nMsu1Enabled = 1\r\n"));
  fuzz_write_seed(folder, "includes",
                  std::string("[Sound]\n!include a.ini\n!include config.ini\nVolume = 40\n") + kCut +
                      "[KeyMap]\nVolumeUp = Shift+=\n!include \"a.ini\"\n[Rewind]\nDepth = 0\n" + kCut +
                      "[Sound]\n!include a.ini\nAudioSamples = 0\nAudioFreq = 123456789012345678\n");
  fuzz_write_seed(folder, "damaged",
                  std::string("[General]\nAutosave = 0") + std::string(1, '\0') +
                      "junk\n[Sound]\nVolume = loud\nAudioFreq = 4\x01\n[Graphics]\nWindowScale = 99999\n"
                      "WindowSize = 640xabc\nFullscreen = 7\n");
  fuzz_write_seed(folder, "gamepad",
                  "[GamepadMap]\nControls = DpadUp+Foo, Back+Start, A\nRewind = Back+Rb\nEnableGamepad3 = on\n"
                  "[Controller]\nSourceP2 = 2\nSourceP9 = 1\n[Controller.0300]\nA = b0\n[Video]\nVsync = adaptive\n");
}

// The input's files: the bytes before the first cut, between the first and the second, after.
void split(const uint8_t* data, size_t size, std::string parts[3]) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  for (int i = 0; i < 3; i++) {
    size_t cut = i < 2 ? all.find(kCut, at) : std::string::npos;
    parts[i] = all.substr(at, cut == std::string::npos ? std::string::npos : cut - at);
    if (cut == std::string::npos) {
      for (int j = i + 1; j < 3; j++) parts[j].clear();
      return;
    }
    at = cut + sizeof(kCut) - 1;
  }
}

bool is_power_of_two(unsigned v) { return v && (v & (v - 1)) == 0; }

void check_ranges() {
  const Config& c = g_config;
  FUZZ_CHECK(c.Volume >= 0 && c.Volume <= 100);
  FUZZ_CHECK(c.WindowScale <= 10);
  FUZZ_CHECK(c.Fullscreen <= 2);
  FUZZ_CHECK(c.AudioFreq == 32040 || (c.AudioFreq >= 11025 && c.AudioFreq <= 48000));
  FUZZ_CHECK(c.AudioChannels >= 1 && c.AudioChannels <= 2);
  FUZZ_CHECK(is_power_of_two(c.AudioSamples) && c.AudioSamples <= 32768);
  FUZZ_CHECK(c.RunAhead >= 0 && c.RunAhead <= 4);
  FUZZ_CHECK(c.RewindDepth >= 1 && c.RewindDepth <= 600);
  FUZZ_CHECK(c.RewindInterval >= 1 && c.RewindInterval <= 60);
  FUZZ_CHECK(c.GamepadDeadzone >= 0 && c.GamepadDeadzone <= 32767);
  FUZZ_CHECK(c.WindowWidth >= 0 && c.WindowHeight >= 0);
  FUZZ_CHECK(c.DisplayAspect <= 2 && c.OutputMethod <= 2 && c.VSync <= 2);
  for (int p = 0; p < 8; p++) FUZZ_CHECK(c.SourceP[p] >= 0 && c.SourceP[p] <= 2);
  FUZZ_CHECK(memchr(c.Renderer, 0, sizeof(c.Renderer)) && memchr(c.PlayerName, 0, sizeof(c.PlayerName)));
}

std::string s_main, s_local;

// Start-up's two readings.
void read_both() {
  ParseConfigFile(s_main.c_str());
  ParseConfigFile(s_local.c_str());
}

void run() {
  read_both();
  check_ranges();
  if (ConfigMigrationCount() > 0 && WriteConfigMigrations()) {
    ConfigResetForTests();
    read_both();
    FUZZ_CHECK(ConfigMigrationCount() == 0);
  }
  std::string before;
  FUZZ_CHECK(fuzz_read_file(s_main, &before));
  const bool refused = ConfigFileReadIncompletely(s_main.c_str()) != nullptr;
  const bool written = WriteConfigFile(s_main.c_str());
  std::string after;
  FUZZ_CHECK(fuzz_read_file(s_main, &after));
  if (refused) {
    FUZZ_CHECK(!written && after == before);
    return;
  }
  FUZZ_CHECK(written);
  // What the writer wrote has no line the reader would skip.
  std::vector<char> text(after.begin(), after.end());
  text.push_back('\0');
  TextLines lines;
  TextLinesBegin(&lines, text.data(), after.size());
  size_t length = 0;
  int control = 0;
  uint8_t byte = 0;
  while (TextLinesNext(&lines, &length, &control, &byte)) FUZZ_CHECK(control == 0);
}

}  // namespace

[[noreturn]] void Die(const char* message) { throw DieCalled{message}; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_write_seeds_if_asked(write_seeds);
  s_main = fuzz_scratch_dir() + "/config.ini";
  s_local = fuzz_scratch_dir() + "/config.local.ini";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string parts[3];
  split(data, size, parts);
  fuzz_scratch_file("config.ini", parts[0].data(), parts[0].size());
  fuzz_scratch_file("a.ini", parts[1].data(), parts[1].size());
  fuzz_scratch_file("config.local.ini", parts[2].data(), parts[2].size());
  ConfigResetForTests();
  ConfigSetPadSeats(2 + int(size % 7));
  if (size % 2) ConfigEnableRewindKeys();
  try {
    run();
  } catch (const DieCalled& d) {
    FUZZ_CHECK(strcmp(d.message, "Too many keys") == 0 || strcmp(d.message, "Too many joypad keys") == 0);
  }
  ConfigResetForTests();
  return 0;
}
