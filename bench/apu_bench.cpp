// Audio unit throughput: how many emulated frames (17,088 SPC700 cycles each) the APU runs per
// second of host time, with a sound-driver-like SPC700 loop (timer polling, S-DSP volume sweeps,
// port echo, word arithmetic, a subroutine) over a song-like S-DSP (all eight voices keyed, echo
// on with its FIR) and four queued CPU-port writes per frame brought in through the stamp path.
//
// It also runs the same instruction stream with the I/O addresses moved into plain RAM through
// both instantiations of the SPC700 core, the audio unit's bus and the flat test bus, to show
// what the console's bus costs per instruction, and a port-echo wait loop over a silent S-DSP in
// the small batches a busy frame's catch-up runs. Figures are the best of several runs.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "snes/apu.h"
#include "snes/dsp.h"
#include "busy_song.h"
#include "snes/snes_hooks.h"
#include "snes/spc.h"

constexpr uint16_t kOrigin = 0x0400;
constexpr int kCyclesPerFrame = 17088;

// The driver loop; with io false the timer, S-DSP and port addresses are plain RAM instead.
// Every timer tick it sweeps the left volume of all eight voices through the S-DSP ports.
static std::vector<uint8_t> driver_program(bool io) {
  uint8_t timer = io ? 0xFD : 0x10;
  uint8_t dsp_addr = io ? 0xF2 : 0x70;
  uint8_t dsp_data = io ? 0xF3 : 0x71;
  uint8_t port = io ? 0xF4 : 0x72;
  return {
      0x8F, 0x01, 0xF1,        // 0400 mov $F1,#$01   timer 0 on, boot ROM hidden
      0x8F, 0x10, 0xFA,        // 0403 mov $FA,#$10
      0xE4, timer,             // 0406 loop: mov a,timer
      0xF0, 0x15,              // 0408 beq skip
      0xCD, 0x00,              // 040A mov x,#0
      0x7D,                    // 040C voice: mov a,x
      0x9F,                    // 040D xcn a          voice x's left volume register
      0xC4, dsp_addr,          // 040E mov dsp_addr,a
      0xF4, 0x20,              // 0410 mov a,$20+x
      0x60,                    // 0412 clrc
      0x94, 0x30,              // 0413 adc a,$30+x
      0xD4, 0x20,              // 0415 mov $20+x,a
      0x5C,                    // 0417 lsr a          keep the volume positive
      0xC4, dsp_data,          // 0418 mov dsp_data,a
      0x3D,                    // 041A inc x
      0xC8, 0x08,              // 041B cmp x,#8
      0xD0, 0xED,              // 041D bne voice
      0xE4, port,              // 041F skip: mov a,port
      0xC4, port,              // 0421 mov port,a
      0xBA, 0x40,              // 0423 movw ya,$40
      0x7A, 0x42,              // 0425 addw ya,$42
      0xDA, 0x40,              // 0427 movw $40,ya
      0xE8, 0x37,              // 0429 mov a,#$37
      0x8D, 0x05,              // 042B mov y,#5
      0xCF,                    // 042D mul ya
      0x3F, 0x33, 0x04,        // 042E call sub
      0x2F, 0xD3,              // 0431 bra loop
      0xF7, 0x50,              // 0433 sub: mov a,[$50]+y
      0xC4, 0x60,              // 0435 mov $60,a
      0x6F,                    // 0437 ret
  };
}

static void place(uint8_t* ram, const std::vector<uint8_t>& code) {
  for (size_t k = 0; k < code.size(); k++) ram[kOrigin + k] = code[k];
  ram[0x10] = 1;  // the non-I/O variant always sees a timer tick
  ram[0x42] = 3;
  ram[0x50] = 0x00;
  ram[0x51] = 0x30;
}

static double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static int s_peak = 0;  // loudest sample drained, so a silent S-DSP shows in the output

static double frames_per_second(int frames) {
  Apu* apu = apu_init();
  apu_reset(apu);
  place(apu->ram, driver_program(true));
  busy_song_setup(apu->dsp, apu->ram);
  apu->spc->pc = kOrigin;
  apu->cycles_left = 0;
  uint64_t stamp = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    for (int k = 0; k < 4; k++)
      apu_schedulePortWrite(apu, k, static_cast<uint8_t>(f + k), stamp + 4000 * k);
    stamp += kCyclesPerFrame;
    apu_runToGuestCycle(apu, stamp, 1 << 20);
    int16_t block[2 * 600];
    const uint32_t got = dsp_getSamples(apu->dsp, block, 600);  // drain as the audio output would
    for (uint32_t k = 0; k < 2 * got; k++) s_peak = std::max(s_peak, std::abs(int(block[k])));
  }
  double s = seconds_since(t0);
  apu_free(apu);
  return frames / s;
}

// A wait loop as the catch-up meets it inside a busy frame: an echo program (ports 0 and 1 back
// to the CPU, forever) over a silent S-DSP fresh from reset, run in batches of 41 cycles, about
// what the bridge's flush every 1,024 master clocks hands the unit, with port trace hooks that
// only count. One CPU-port write a frame changes what the loop echoes.
static uint64_t s_port_calls = 0;
static void count_port(uint8_t, uint8_t) { s_port_calls++; }

static double wait_loop_frames_per_second(int frames) {
  Apu* apu = apu_init();
  apu_reset(apu);
  SnesTraceHooks hooks{};
  hooks.audio_spc_port_read = count_port;
  hooks.audio_spc_port_write = count_port;
  snes_set_trace_hooks(&hooks);
  const uint8_t echo[] = {0xE4, 0xF4, 0xC4, 0xF4, 0xE4, 0xF5, 0xC4, 0xF5, 0x2F, 0xF6};
  for (size_t k = 0; k < sizeof echo; k++) apu->ram[0x0200 + k] = echo[k];
  apu->spc->pc = 0x0200;
  apu->cycles_left = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    apu_writePortNow(apu, 0, static_cast<uint8_t>(f));
    for (int c = 0; c < kCyclesPerFrame; c += 41) apu_run_cycles(apu, 41);
    int16_t block[2 * 600];
    dsp_getSamples(apu->dsp, block, 600);
  }
  double s = seconds_since(t0);
  snes_set_trace_hooks(nullptr);
  apu_free(apu);
  return frames / s;
}

template <typename Run>
static double instructions_per_second(Run run, uint64_t instructions) {
  auto t0 = std::chrono::steady_clock::now();
  for (uint64_t k = 0; k < instructions; k++) run();
  return instructions / seconds_since(t0);
}

int main() {
  constexpr uint64_t kInstructions = 50'000'000;
  std::vector<uint8_t> code = driver_program(false);

  Apu* apu = apu_init();
  apu_reset(apu);
  apu_cpuWrite(apu, 0xF1, 0x00);
  place(apu->ram, code);
  apu->spc->pc = kOrigin + 6;  // skip the I/O set-up
  double apu_bus = instructions_per_second([&] { spc_runOpcode(apu->spc); }, kInstructions);

  std::vector<uint8_t> flat(0x10000, 0);
  place(flat.data(), code);
  Spc spc{};
  spc.pc = kOrigin + 6;
  double flat_bus = instructions_per_second([&] { spc_runOpcodeFlat(&spc, flat.data()); },
                                            kInstructions);
  apu_free(apu);

  frames_per_second(200);  // warm-up
  double fps = 0;
  for (int rep = 0; rep < 5; rep++) {  // best of five: the host may be busy with other work
    double r = frames_per_second(5000);
    if (r > fps) fps = r;
  }
  double wait_fps = 0;
  for (int rep = 0; rep < 5; rep++) {
    double r = wait_loop_frames_per_second(5000);
    if (r > wait_fps) wait_fps = r;
  }
  printf("echo wait loop in batches of 41 cycles: %.0f frames/s\n", wait_fps);
  printf("spc_runOpcode, audio unit bus: %.1f M instructions/s\n", apu_bus / 1e6);
  printf("spc_runOpcodeFlat, flat bus: %.1f M instructions/s\n", flat_bus / 1e6);
  printf("loudest output sample: %d\n", s_peak);
  printf("apu_cycles_per_second: %.1f M cycles/s\n", fps * kCyclesPerFrame / 1e6);
  printf("apu_frames_per_second: %.0f frames/s\n", fps);
  return 0;
}
