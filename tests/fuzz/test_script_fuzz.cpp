// tests/fuzz/test_script_fuzz.cpp
//
// libFuzzer target of the test-script reader (--script) and the first frames of a script run.
// An input is the script file; it is loaded and ticked for 64 frames over a cleared WRAM, as the
// main loop ticks it, with the force-pokes after each frame. No console is built: the commands
// that need one (loadstate, reset, dump) take the paths they take without it. Whatever the
// bytes, the ticks hold only pad buttons (24 bits), and every poke stays inside WRAM, which
// AddressSanitizer watches.
//
// With QF_FUZZ_WRITE_SEEDS=<folder> in the environment it writes scripts with every command, the
// malformed lines the reader skips, and damaged lines there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/common_cpu_infra.h"
#include "fuzz/fuzz_support.h"
#include "host/host_script.h"

namespace {

void write_seeds(const std::string& folder) {
  fuzz_write_seed(folder, "every_command",
                  "# a comment\nwait 2\npress p1:a+p2:b 3\npress start,select|up\nturbo on\nturbo off\n"
                  "poke 0100 AB\npokefor 0102 CDEF 2\nforcepoke 1FFFE 0102\nuntil 0100 == AB 10\n"
                  "until16 0102 != 0000\nrenderer toggle\nloadstate 3\nreset\ndump seed\nquit\n");
  fuzz_write_seed(folder, "malformed",
                  "poke 1FFFF 0102\nuntil 7E0100 == 1\nuntil 0100 <> 1\npress a++b\npress p3:a\nfrobnicate\n"
                  "dump ../x\nturbo maybe\nwait\n" + std::string(300, 'w') + "\n");
  fuzz_write_seed(folder, "damaged", "press a\npress x" + std::string(1, '\0') + "y\npress b\x1b\npress start\r\n");
}

std::string s_path;
std::string s_dump_dir;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_write_seeds_if_asked(write_seeds);
  s_path = fuzz_scratch_dir() + "/test.script";
  s_dump_dir = fuzz_scratch_dir() + "/dumps";
  mkdir(s_dump_dir.c_str(), 0700);
  atexit([] {
    fuzz_empty_folder(s_dump_dir);
    rmdir(s_dump_dir.c_str());
  });
  setenv("OSTRAVEIL_DUMP_DIR", s_dump_dir.c_str(), 1);
  // Slots are looked up in the working directory.
  if (chdir(fuzz_scratch_dir().c_str()) != 0) exit(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  memset(g_ram, 0, sizeof(g_ram));
  fuzz_scratch_file("test.script", data, size);
  LoadTestScript(s_path.c_str());
  for (int frame = 0; frame < 64 && !g_script_quit; frame++) {
    const int buttons = TickScript();
    FUZZ_CHECK(buttons >= 0 && buttons <= 0xFFFFFF);
    ScriptApplyForcePokes();
  }
  ScriptReset();
  fuzz_empty_folder(s_dump_dir);
  return 0;
}
