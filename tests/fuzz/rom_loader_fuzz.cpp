// tests/fuzz/rom_loader_fuzz.cpp
//
// libFuzzer target of the ROM loader over every board it knows, with a few frames after each
// load. A ROM image is outside input: whatever its bytes, the loader refuses it or builds a
// console that runs.
//
// Random bytes would almost never make a header the loader scores, so an input is laid over a
// well-formed image of one board: the first byte picks the board (LoROM, HiROM, a HiROM of more
// than 4 MiB as ExHiROM cartridges are, SA-1, S-DD1, Super FX, DSP-1 on LoROM and on HiROM,
// Cx4), the second says whether the header checksum is mended afterwards, the next 64 bytes are
// XORed over the 64 header bytes (so that a zero input keeps the board and mutations change
// fields, the board included), and the rest is the code at the reset vector. The image then goes
// through SnesInit as the host hands it over; a console that comes up runs and draws three
// frames, so that a cartridge record or a chip left in a state a running console never has
// shows up as a sanitizer report, a crash or a timeout.
//
// With QF_FUZZ_WRITE_SEEDS=<folder> in the environment it writes one input per board (a program
// that turns NMI on and waits) there and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_machine.h"
#include "fuzz/fuzz_support.h"
#include "snes/cart.h"
#include "support/rom_image.h"

namespace {

struct Board {
  const char* name;
  size_t size;
  bool hirom;
  RomHeaderSpec header;
};

RomHeaderSpec header_of(const char* title, uint8_t map_mode, uint8_t cart_type, uint8_t rom_code, uint8_t ram_code,
                        uint8_t maker = 0x01, uint8_t chip_subtype = 0) {
  RomHeaderSpec s;
  s.title = title;
  s.map_mode = map_mode;
  s.cart_type = cart_type;
  s.rom_size_code = rom_code;
  s.ram_size_code = ram_code;
  s.maker = maker;
  s.chip_subtype = chip_subtype;
  return s;
}

const Board kBoards[] = {
    {"lorom", 0x40000, false, header_of("QF FUZZ LOROM", 0x20, 0x02, 0x08, 0x03)},
    {"hirom", 0x40000, true, header_of("QF FUZZ HIROM", 0x21, 0x02, 0x08, 0x03)},
    {"exhirom", 0x480000, true, header_of("QF FUZZ EXHIROM", 0x25, 0x02, 0x0D, 0x03)},
    {"sa1", 0x80000, false, header_of("QF FUZZ SA1", 0x23, 0x35, 0x09, 0x03)},
    {"sdd1", 0x80000, false, header_of("QF FUZZ SDD1", 0x22, 0x43, 0x09, 0x00, 0x33)},
    {"superfx", 0x80000, false, header_of("QF FUZZ SUPERFX", 0x20, 0x15, 0x09, 0x05)},
    {"dsp1_lorom", 0x40000, false, header_of("QF FUZZ DSP1", 0x20, 0x03, 0x08, 0x00)},
    {"dsp1_hirom", 0x80000, true, header_of("SUPER MARIO KART", 0x31, 0x05, 0x09, 0x01)},
    {"cx4", 0x100000, false, header_of("QF FUZZ CX4", 0x20, 0xF3, 0x0A, 0x00, 0x33, 0x10)},
};
constexpr int kBoardCount = int(sizeof(kBoards) / sizeof(kBoards[0]));
constexpr size_t kHeaderBytes = 64;
constexpr size_t kMaxCode = 0x8000;  // one LoROM bank

std::vector<uint8_t> s_images[kBoardCount];

int header_location(const Board& b) { return b.hirom ? kHiRomHeader : kLoRomHeader; }
// Bank 0 $8000, where every board's reset vector points.
size_t code_offset(const Board& b) { return b.hirom ? 0x8000 : 0x0000; }

void build_images() {
  for (int i = 0; i < kBoardCount; i++) {
    const Board& b = kBoards[i];
    s_images[i] = b.hirom ? make_hirom(b.size, b.header) : make_lorom(b.size, b.header);
  }
}

void write_seeds(const std::string& folder) {
  // SEI; CLC; XCE (native mode); SEP #$30; LDA #$81; STA $4200 (NMI and auto-joypad on); WAI; BRA -3
  const uint8_t program[] = {0x78, 0x18, 0xFB, 0xE2, 0x30, 0xA9, 0x81, 0x8D, 0x00, 0x42, 0xCB, 0x80, 0xFD};
  for (int i = 0; i < kBoardCount; i++) {
    std::string input(2 + kHeaderBytes, '\0');
    input[0] = char(i);
    input[1] = 1;  // mend the checksum
    input.append(reinterpret_cast<const char*>(program), sizeof(program));
    fuzz_write_seed(folder, std::string("board_") + kBoards[i].name, input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  build_images();
  fuzz_write_seeds_if_asked(write_seeds);
  fuzz_register_beam_game();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int board = data[0] % kBoardCount;
  const Board& b = kBoards[board];
  std::vector<uint8_t> image = s_images[board];
  const size_t header = size_t(header_location(b));
  size_t at = 2;
  for (size_t i = 0; i < kHeaderBytes && at < size; i++, at++) image[header + i] ^= data[at];
  const size_t code = size - at < kMaxCode ? size - at : kMaxCode;
  if (code) memcpy(image.data() + code_offset(b), data + at, code);
  if (data[1] & 1) rom_image_fix_checksum(&image, int(header));

  Snes* snes = SnesInit(image.data(), uint32_t(image.size()));
  if (!snes) return 0;
  FUZZ_CHECK(snes == g_snes);
  FUZZ_CHECK(snes->cart->type <= kCartSdd1);
  FUZZ_CHECK(snes->cart->rom_size >= image.size() || snes->cart->type == kCartNone);
  fuzz_run_and_draw(3);
  return 0;
}
