// bench/bridge_bench.cpp
//
// The interpreter bridge's step on a real machine: a busy guest loop (ROM table reads, direct-page
// and long WRAM traffic, 16-bit arithmetic, taken branches, a JSR/RTS pair) run through quiescent
// runs with a frame deadline, the way the beam frame driver runs the game's main program. Prints
// the interpreted guest instructions per second of host time.
//
// usage: bridge_bench [poll]
// With "poll" the guest instead waits for vertical blank and for its end by reading HVBJOY, as
// games do between frames: every step then goes through the loop detector, which cannot end such
// a loop (each read is one that can change behind the CPU's back).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "runtime/rtl_machine.h"
#include "snes/snes.h"

namespace {

// The guest program, assembled by hand; it starts at $00:8000.
//   8000  CLC / XCE / REP #$30        native, 16-bit A and index
//   8004  LDX #$0040
//   8007  LDA $9000,X                 ROM table
//   800A  EOR $10                     direct page
//   800C  STA $10
//   800E  ADC $7E2000,X               long WRAM
//   8012  STA $7E2000,X
//   8016  DEX / DEX
//   8018  BNE $8007
//   801A  JSR $8030
//   801D  INC $12
//   801F  BRA $8004
//   8030  LDA $12 / AND #$00FF / ASL A / TAY / RTS
const uint8_t kMain[] = {0x18, 0xFB, 0xC2, 0x30, 0xA2, 0x40, 0x00, 0xBD, 0x00, 0x90,
                         0x45, 0x10, 0x85, 0x10, 0x7F, 0x00, 0x20, 0x7E, 0x9F, 0x00,
                         0x20, 0x7E, 0xCA, 0xCA, 0xD0, 0xED, 0x20, 0x30, 0x80, 0xE6,
                         0x12, 0x80, 0xE3};
const uint8_t kSub[] = {0xA5, 0x12, 0x29, 0xFF, 0x00, 0x0A, 0xA8, 0x60};

// The polling program, from $00:8000.
//   8000  CLC / XCE                   native, 8-bit A and index
//   8002  LDA $4212 / BPL $8002       wait for vertical blank
//   8007  INC $10
//   8009  LDA $4212 / BMI $8009       wait for its end
//   800E  BRA $8002
const uint8_t kPoll[] = {0x18, 0xFB, 0xAD, 0x12, 0x42, 0x10, 0xFB, 0xE6,
                         0x10, 0xAD, 0x12, 0x42, 0x30, 0xFB, 0x80, 0xF2};

std::vector<uint8_t> build_image(bool poll) {
  std::vector<uint8_t> image(128 * 1024);
  for (size_t i = 0; i < image.size(); i++) image[i] = uint8_t(i * 7 + (i >> 8));
  if (poll) {
    memcpy(&image[0x0000], kPoll, sizeof kPoll);
  } else {
    memcpy(&image[0x0000], kMain, sizeof kMain);
    memcpy(&image[0x0030], kSub, sizeof kSub);
  }
  uint8_t* h = &image[0x7FC0];
  memcpy(h, "QF BRIDGE BENCH      ", 21);
  h[0x15] = 0x20;  // slow LoROM
  h[0x16] = 0x00;
  h[0x17] = 0x07;  // 128 KiB
  h[0x18] = 0x00;
  h[0x19] = 0x01;
  h[0x1A] = 0x01;
  h[0x1B] = 0x00;
  h[0x3C] = 0x00;  // reset vector $8000
  h[0x3D] = 0x80;
  uint32_t sum = 0;
  h[0x1C] = 0xFF;
  h[0x1D] = 0xFF;
  h[0x1E] = 0x00;
  h[0x1F] = 0x00;
  for (uint8_t b : image) sum += b;
  h[0x1E] = uint8_t(sum);
  h[0x1F] = uint8_t(sum >> 8);
  h[0x1C] = uint8_t(~sum);
  h[0x1D] = uint8_t(~sum >> 8);
  return image;
}

// Runs whole frames of guest time the way the beam frame driver does: quiescent runs up to the
// frame's deadline, resuming where each one stopped.
void run_frames(int frames, uint32_t* resume) {
  for (int f = 0; f < frames; f++) {
    const uint64_t deadline = g_cpu.master_clock + kSnesClocksPerFrame;
    while (g_cpu.master_clock < deadline) {
      interp_bridge_set_master_deadline(deadline);
      interp_bridge_run_until_quiescent(&g_cpu, *resume);
      interp_bridge_set_master_deadline(0);
      if (uint32_t pc = interp_bridge_lle_resume_pc()) *resume = pc;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool poll = argc > 1 && strcmp(argv[1], "poll") == 0;
  if (argc > 2 || (argc == 2 && !poll)) {
    fprintf(stderr, "usage: bridge_bench [poll]\n");
    return 2;
  }
  std::vector<uint8_t> image = build_image(poll);
  if (!SnesInit(image.data(), uint32_t(image.size()))) {
    fprintf(stderr, "bridge_bench: the machine could not be built\n");
    return 1;
  }
  uint32_t resume = 0x008000;
  run_frames(60, &resume);

  // The best of five rounds: the host is shared, so the fastest round is the one least disturbed.
  const int frames = 300;
  double best = 0, best_seconds = 0, best_steps = 0;
  for (int round = 0; round < 5; round++) {
    const uint64_t steps_before = g_interp_bridge_steps;
    const auto t0 = std::chrono::steady_clock::now();
    run_frames(frames, &resume);
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const double steps = double(g_interp_bridge_steps - steps_before);
    if (steps / seconds > best) {
      best = steps / seconds;
      best_seconds = seconds;
      best_steps = steps;
    }
  }
  printf("guest frames per round: %d, instructions: %.0f (%.0f per frame), host time %.3f s\n",
         frames, best_steps, best_steps / frames, best_seconds);
  printf("emulated frames per second of the bridge alone: %.0f\n", frames / best_seconds);
  printf("bridge_bench: %.1f Minstr/s\n", best / 1e6);
  return 0;
}
