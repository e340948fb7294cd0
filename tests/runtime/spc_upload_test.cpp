// The high-level SPC upload: a stream from ROM into ARAM while the boot program runs (the
// uploaded program starts at once), the block limit, and streams that are cut off or run past
// the ROM, which are refused before ARAM or the port queue is touched.
#include "runtime/rtl_spc_upload.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/audio_lock.h"
#include "rom_machine.h"
#include "snes/apu.h"
#include "snes/spc.h"

namespace {

// Streams are built as raw bytes, planted in a small ROM image and handed to the upload entry
// points through a pointer in guest memory, so the tests exercise the same path a game would.
// stream_of encodes the blocks, and UploadMachine puts them in the ROM, builds the machine and
// sets the direct page. The upload reads its pointer through the global g_cpu and g_ram, so an
// UploadMachine must exist before the call. The tests then look at ARAM, the ports, the SPC700
// registers and the return value.
constexpr uint16_t kDirectPage = 0x0100;
constexpr size_t kStreamOffset = 0x1000;  // $00:9000

struct Block {
  uint16_t address;
  std::vector<uint8_t> bytes;
};

// Header words are little-endian, length first and then ARAM address: five bytes for 0x0200 begin
// 05 00 00 02. The end is a header of length 0 whose address field holds the start address, so
// start is ignored when terminated is false.
std::vector<uint8_t> stream_of(const std::vector<Block>& blocks, bool terminated,
                               uint16_t start) {
  std::vector<uint8_t> s;
  for (const Block& b : blocks) {
    const uint16_t n = static_cast<uint16_t>(b.bytes.size());
    s.insert(s.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(b.address), uint8_t(b.address >> 8)});
    s.insert(s.end(), b.bytes.begin(), b.bytes.end());
  }
  if (terminated) s.insert(s.end(), {0, 0, uint8_t(start), uint8_t(start >> 8)});
  return s;
}

// Block i holds the low byte of i ^ 0x5A at 0x1000 + i, so neighbouring blocks differ and a
// misplaced one shows.
std::vector<Block> one_byte_blocks(int n) {
  std::vector<Block> blocks;
  for (int i = 0; i < n; ++i)
    blocks.push_back({static_cast<uint16_t>(0x1000 + i), {static_cast<uint8_t>(i ^ 0x5A)}});
  return blocks;
}

// A 32 KiB LoROM with the stream at a ROM offset, and the direct-page pointer at it.
struct UploadMachine {
  std::unique_ptr<RomMachine> m;
  // The stream must fit between offset and the end of the 0x8000-byte image, as the copy has no
  // bound of its own.
  UploadMachine(const std::vector<uint8_t>& stream, size_t offset = kStreamOffset) {
    std::vector<uint8_t> rom = make_lorom(0x8000);
    std::copy(stream.begin(), stream.end(), rom.begin() + offset);
    // The checksum covers the stream bytes too, so it is computed after the copy.
    rom_image_fix_checksum(&rom, kLoRomHeader);
    m = std::make_unique<RomMachine>(rom);
    // Bank 0 of a LoROM shows the ROM from $8000 up: offset 0x1000 becomes $9000, and 0x7FF6
    // becomes $FFF6.
    const uint16_t address = static_cast<uint16_t>(0x8000 + offset);
    g_cpu.dp = kDirectPage;
    g_ram[kDirectPage] = address & 0xFF;
    g_ram[kDirectPage + 1] = address >> 8;
    g_ram[kDirectPage + 2] = 0x00;
  }
  Apu* apu() const { return m->snes->apu; }
};

}  // namespace

TEST(SpcUpload, WhileTheBootProgramRunsTheUploadedProgramStartsAtOnce) {
  // mov $F4,#$5A; bra to itself. A second block wraps from $FFFE to $0001.
  const std::vector<Block> blocks = {{0x0200, {0x8F, 0x5A, 0xF4, 0x2F, 0xFE}},
                                     {0xFFFE, {1, 2, 3, 4}}};
  UploadMachine u(stream_of(blocks, true, 0x0200));
  Apu* apu = u.apu();
  ASSERT_EQ(apu->rom_readable, 1);
  // A debt other than zero, so that the zero expected below proves the upload cleared it.
  u.m->snes->apu_debt = 50.0;
  ASSERT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
  EXPECT_EQ(apu->ram[0x0200], 0x8F);
  EXPECT_EQ(apu->ram[0x0204], 0xFE);
  // The second block puts 1 at $FFFE, 2 at $FFFF, 3 at $0000 and 4 at $0001.
  EXPECT_EQ(apu->ram[0xFFFF], 2);
  EXPECT_EQ(apu->ram[0x0001], 4) << "block addresses wrap at 16 bits";
  EXPECT_EQ(apu->rom_readable, 0) << "the boot ROM is hidden";
  EXPECT_EQ(apu->spc->pc, 0x0200);
  // $EF is the stack pointer the boot ROM itself sets up.
  EXPECT_EQ(apu->spc->sp, 0xEF);
  EXPECT_EQ(u.m->snes->apu_debt, 0.0);
  RtlApuLock();
  for (int i = 0; i < 64; ++i) apu_cycle(apu);
  RtlApuUnlock();
  EXPECT_EQ(apu->out_ports[0], 0x5A) << "the uploaded program runs";
}

TEST(SpcUpload, FiveHundredAndTwelveBlocksAndTheEndAreAccepted) {
  UploadMachine u(stream_of(one_byte_blocks(512), true, 0x0000));
  Apu* apu = u.apu();
  const uint16_t pc = apu->spc->pc;
  ASSERT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
  EXPECT_EQ(apu->ram[0x1000], 0x5A);
  // 511 is 0x1FF; XOR 0x5A gives 0x1A5, whose low byte is 0xA5.
  EXPECT_EQ(apu->ram[0x1000 + 511], (511 ^ 0x5A) & 0xFF);
  EXPECT_EQ(apu->spc->pc, pc) << "a start address of 0 leaves the SPC700 where it was";
  EXPECT_EQ(apu->rom_readable, 0);
}

// The guest's stream is outside input: every refusal leaves ARAM, the port queue and the boot
// program exactly as they were.
TEST(SpcUpload, ABadStreamChangesNothing) {
  // A block of 3,840 bytes that fits, then one of 4 KiB that does not.
  std::vector<uint8_t> runs_on = stream_of({{0x1000, std::vector<uint8_t>(0xF00, 7)}}, false, 0);
  // This header asks for 0x1000 bytes at 0x2000. With the stream at 0x7000 it ends at ROM offset
  // 0x7F08, where only 0xF8 bytes remain.
  runs_on.insert(runs_on.end(), {0x00, 0x10, 0x00, 0x20});
  struct Case {
    const char* name;
    std::vector<uint8_t> stream;
    size_t offset;
    const char* message;
  } cases[] = {
      {"513 blocks without an end", stream_of(one_byte_blocks(513), false, 0), kStreamOffset,
       "[apu] bad SPC upload stream at 00:9000\n"},
      {"a block longer than the rest of the ROM", {0x00, 0x01, 0x00, 0x10}, 0x7FF6,
       "[apu] SPC upload stream at 00:FFF6 runs past its memory in block 0\n"},
      {"a header cut off by the ROM's end", {0x01, 0x00}, 0x7FFE,
       "[apu] SPC upload stream at 00:FFFE runs past its memory in block 0\n"},
      {"a later block runs past the ROM", runs_on, 0x7000,
       "[apu] SPC upload stream at 00:F000 runs past its memory in block 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UploadMachine u(c.stream, c.offset);
    Apu* apu = u.apu();
    RtlApuLock();
    // A pending write that a refused upload must neither apply nor drop; the queue depth is
    // checked below.
    ASSERT_TRUE(apu_schedulePortWrite(apu, 0, 0x77, 0));
    RtlApuUnlock();
    const std::vector<uint8_t> aram(apu->ram, apu->ram + 0x10000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    EXPECT_TRUE(std::equal(aram.begin(), aram.end(), apu->ram)) << "ARAM untouched";
    EXPECT_EQ(apu_portQueueDepth(apu), 1u) << "the queued write is still there";
    EXPECT_EQ(apu->rom_readable, 1);
  }
}

TEST(SpcUpload, AStreamWithoutROMBehindItIsRefused) {
  UploadMachine u(stream_of({{0x1000, {9}}}, true, 0));
  // Only the bank changes, so the pointer now reads $7E:9000.
  g_ram[kDirectPage + 2] = 0x7E;  // WRAM: RomPtr has no ROM byte there
  testing::internal::CaptureStderr();
  EXPECT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[apu] SPC upload stream at 7E:9000 is not in the cartridge's memory\n");
  EXPECT_EQ(u.apu()->ram[0x1000], 0);
}

TEST(SpcUpload, WithTheBootProgramGone) {
  const std::vector<uint8_t> stream = stream_of({{0x3000, {0xAB}}}, true, 0x3000);
  {
    SCOPED_TRACE("without the handshake the ports are cleared");
    UploadMachine u(stream);
    Apu* apu = u.apu();
    apu->rom_readable = 0;
    // Both directions get a nonzero value, so the zeros below can only come from the upload.
    apu->in_ports[1] = apu->out_ports[2] = 0x44;
    const uint16_t pc = apu->spc->pc;
    ASSERT_EQ(RtlUploadSpcImageFromDp(&g_cpu), 1);
    EXPECT_EQ(apu->ram[0x3000], 0xAB);
    EXPECT_EQ(apu->in_ports[1], 0);
    EXPECT_EQ(apu->out_ports[2], 0);
    // The stream names 0x3000 as its start, yet the program counter stays: here the bytes are
    // loaded without a jump.
    EXPECT_EQ(apu->spc->pc, pc);
  }
  {
    SCOPED_TRACE("the live handshake waits for $AA/$BB, within its budget");
    UploadMachine u(stream);
    Apu* apu = u.apu();
    apu->rom_readable = 0;  // ARAM is all NOPs: nobody ever signals
    testing::internal::CaptureStderr();
    EXPECT_EQ(RtlUploadSpcImageFromDpLive(&g_cpu), 0);
    const std::string message = testing::internal::GetCapturedStderr();
    // rfind from position 0 is a prefix test, which leaves the reported pc free to vary.
    EXPECT_EQ(message.rfind("[apu] SPC transfer-ready timeout pc=", 0), 0u) << message;
    EXPECT_EQ(apu->ram[0x3000], 0) << "nothing written";
  }
}

TEST(SpcUpload, TheHandlerLeavesTheGuestRegistersAsTheGuestRoutineWould) {
  UploadMachine u(stream_of({{0x1000, {1}}}, true, 0));
  // The high byte 0x12 must survive while the low byte is cleared, as with an 8-bit accumulator.
  g_cpu.a = 0x12FF;
  g_cpu.x = 5;
  g_cpu.y = 6;
  g_cpu.n = 1;
  g_cpu.z = 0;
  // N and carry are set going in. Coming out, N is clear, Z is set and carry is kept, and the
  // separate n and z fields must agree with p.
  g_cpu.p = 0x80 | 0x01;
  ASSERT_EQ(RtlHandleSpcUpload(&g_cpu), 1);
  EXPECT_EQ(g_cpu.a, 0x1200);
  EXPECT_EQ(g_cpu.x, 0);
  EXPECT_EQ(g_cpu.y, 0);
  EXPECT_EQ(g_cpu.n, 0);
  EXPECT_EQ(g_cpu.z, 1);
  EXPECT_EQ(g_cpu.p, 0x02 | 0x01);
}
