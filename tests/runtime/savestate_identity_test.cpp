// Save states know the cartridge they were made on. All the games started from one folder share
// its saves/, so a state of another game, another revision or a test ROM must not load over this
// one's machine (and, with Autosave, over its battery save): a state of another cartridge, and
// one with bytes after its blocks, is refused with the file's name and both cartridges, and
// every file stays as it was. A state of a version from before identities has none: it loads
// where its blocks fit this cartridge exactly, as it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "rom_machine.h"
#include "runtime/rtl_machine.h"
#include "runtime/save_slots.h"
#include "runtime/snapshot_guard.h"
#include "runtime/snes_osd.h"
#include "runtime/snes_savestate_menu.h"
#include "save_fixture.h"
#include "snes/cart.h"

namespace {

// A LoROM image declaring a DSP-1 (map mode $20, ROM with the DSP): the machine is built, not
// run, since the image holds no program.
std::vector<uint8_t> dsp1_rom() {
  RomHeaderSpec spec;
  spec.title = "QF DSP1 IDENTITY";
  spec.map_mode = 0x20;
  spec.cart_type = 0x03;
  spec.rom_size_code = 0x08;
  return make_lorom(256 * 1024, spec);
}

struct Kind {
  const char* name;
  const char* test_rom;  // null: the image comes from make
  std::vector<uint8_t> (*make)();
  int cart_type;
  int frames;  // run before the state is taken
};

const Kind kKinds[] = {
    {"LoROM", "lorom_basic.sfc", nullptr, kCartLoRom, 3},
    {"HiROM", "hirom_basic.sfc", nullptr, kCartHiRom, 3},
    {"LoROM with SRAM", "lorom_sram.sfc", nullptr, kCartLoRom, 3},
    {"SA-1", "sa1_duo.sfc", nullptr, kCartSa1, 3},
    {"Super FX", "superfx_fill.sfc", nullptr, kCartSuperFx, 3},
    {"Cx4", "cx4_demo.sfc", nullptr, kCartCx4, 3},
    {"S-DD1", "sdd1_dma.sfc", nullptr, kCartSdd1, 3},
    {"DSP-1", nullptr, dsp1_rom, kCartDsp1LoRom, 0},
};
constexpr size_t kKindCount = sizeof(kKinds) / sizeof(kKinds[0]);

std::vector<uint8_t> rom_of(const Kind& k) { return k.test_rom ? read_test_rom(k.test_rom) : k.make(); }

// "QF BUSY LOROM 1A2B3C4D" -> "QF BUSY LOROM"
std::string title_of(const std::string& identity) { return identity.substr(0, identity.size() - 9); }

// What each kind's machine saved: its file (the current format), the same moment as a bare
// version-12 state, and the cartridge's identity.
struct Saved {
  std::string path;
  std::vector<uint8_t> v12;
  std::string identity;
};

std::vector<uint8_t> save_at_version(uint32_t version) {
  std::vector<uint8_t> bytes(RtlSaveSnapshotToMemoryAtVersion(nullptr, 0, version));
  EXPECT_EQ(RtlSaveSnapshotToMemoryAtVersion(bytes.data(), bytes.size(), version), bytes.size());
  return bytes;
}

}  // namespace

TEST(SaveStateIdentity, AStateLoadsOnlyIntoTheCartridgeItWasMadeOn) {
  ScratchDir dir;
  std::vector<Saved> saved(kKindCount);
  for (size_t a = 0; a < kKindCount; a++) {
    SCOPED_TRACE(kKinds[a].name);
    RomMachine m(rom_of(kKinds[a]), &kGameInfo);
    ASSERT_NE(m.snes, nullptr);
    ASSERT_EQ(m.snes->cart->type, kKinds[a].cart_type);
    m.run(kKinds[a].frames);
    ASSERT_NE(RtlCartridgeIdentity(), nullptr);
    saved[a].identity = RtlCartridgeIdentity();
    saved[a].path = dir / (std::string("kind") + std::to_string(a) + ".sav");
    ASSERT_TRUE(RtlSaveSnapshot(saved[a].path.c_str()));
    saved[a].v12 = save_at_version(12);
    const std::vector<uint8_t> file = read_file_bytes(saved[a].path);
    ASSERT_GE(file.size(), 52u);
    EXPECT_EQ(memcmp(file.data(), "RSGUARD\x01", 8), 0) << "sealed";
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 16), saved[a].identity.c_str());
    for (size_t b = 0; b < a; b++) EXPECT_NE(saved[b].identity, saved[a].identity) << kKinds[b].name;
  }

  for (size_t b = 0; b < kKindCount; b++) {
    RomMachine m(rom_of(kKinds[b]), &kGameInfo);
    ASSERT_NE(m.snes, nullptr);
    m.run(kKinds[b].frames);
    for (size_t a = 0; a < kKindCount; a++) {
      SCOPED_TRACE(std::string("state of ") + kKinds[a].name + " on " + kKinds[b].name);
      const std::vector<uint8_t> file = read_file_bytes(saved[a].path);
      const uint32_t before = machine_digest();
      const bool loaded = RtlLoadSnapshot(saved[a].path.c_str());
      EXPECT_EQ(read_file_bytes(saved[a].path), file) << "the file stays as it was";
      if (a == b) {
        EXPECT_TRUE(loaded) << RtlStateLoadError();
        continue;
      }
      EXPECT_FALSE(loaded);
      EXPECT_EQ(machine_digest(), before) << "a refused load changes nothing";
      const std::string error = RtlStateLoadError();
      EXPECT_EQ(error.rfind("made on another cartridge (\"" + title_of(saved[a].identity) + "\" ", 0), 0u) << error;
      EXPECT_NE(error.find("; this one is \"" + title_of(saved[b].identity) + "\" "), std::string::npos) << error;
      EXPECT_NE(error.find(saved[a].identity.substr(saved[a].identity.size() - 8)), std::string::npos) << error;
      EXPECT_NE(error.find(saved[b].identity.substr(saved[b].identity.size() - 8)), std::string::npos) << error;
    }
  }
}

// A state from before identities carries none; its blocks decide, and bytes left over after them
// count against it: a state of a cartridge with a smaller battery RAM or without a chip is
// refused on a larger one as made on another board. The blocks hold the battery RAM's size and
// the coprocessor's part, nothing of the mapping or of the cartridge's header: an old state that
// fits loads, and the load says that its cartridge could not be checked.
TEST(SaveStateIdentity, OlderStatesLoadWhereTheirBlocksFitExactly) {
  std::vector<std::vector<uint8_t>> v12(kKindCount);
  for (size_t a = 0; a < kKindCount; a++) {
    RomMachine m(rom_of(kKinds[a]), &kGameInfo);
    m.run(kKinds[a].frames);
    v12[a] = save_at_version(12);
    ASSERT_EQ(memcmp(v12[a].data(), kKinds[a].cart_type == kCartDsp1LoRom ? "SLP1" : "SLTR", 4), 0);
    EXPECT_EQ(v12[a][4], 12);
  }
  enum Outcome { kLoads, kLeftOver, kShort, kOtherMagic };
  struct Case {
    size_t state, machine;
    Outcome outcome;
  };
  // Indexes into kKinds: 0 LoROM, 1 HiROM, 2 SRAM, 3 SA-1, 4 Super FX, 5 Cx4, 6 S-DD1, 7 DSP-1.
  const Case kCases[] = {
      {0, 0, kLoads},     {1, 1, kLoads},     {2, 2, kLoads},      {3, 3, kLoads},
      {4, 4, kLoads},     {5, 5, kLoads},     {6, 6, kLoads},      {7, 7, kLoads},
      {0, 1, kLoads},     // the same blocks: an old state cannot tell LoROM from HiROM
      {2, 0, kLeftOver},  // its battery RAM is left over on a cartridge without one
      {0, 2, kShort},     // and missing on one with
      {4, 0, kLeftOver},  // the Super FX block
      {5, 1, kLeftOver},  // the Cx4 block
      {0, 7, kOtherMagic},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("version 12 state of ") + kKinds[c.state].name + " on " + kKinds[c.machine].name);
    RomMachine m(rom_of(kKinds[c.machine]), &kGameInfo);
    m.run(kKinds[c.machine].frames);
    const uint32_t before = machine_digest();
    const bool loaded = RtlLoadSnapshotFromMemory(v12[c.state].data(), v12[c.state].size());
    const std::string error = RtlStateLoadError();
    EXPECT_EQ(loaded, c.outcome == kLoads) << error;
    EXPECT_EQ(RtlUncheckedLoadVersion(), loaded ? 12u : 0u);
    if (loaded) continue;
    EXPECT_EQ(machine_digest(), before);
    const char* expected = c.outcome == kLeftOver ? "made on another board or damaged ("
                           : c.outcome == kShort  ? "made on another board or truncated ("
                                                  : "made for a cartridge ";
    EXPECT_EQ(error.rfind(expected, 0), 0u) << error;
  }
}

namespace {

// A start of the game's record on a cartridge with the save root in dir: the battery save read,
// slot 0 loaded when Autosave is on and it may, three frames run (the battery RAM programs count
// their boots when they boot), and the exit's writes when asked.
struct GameStart {
  RomMachine machine;
  GameStart(const ScratchDir& dir, const char* rom, bool autosave = false) : machine(read_test_rom(rom), &kGameInfo) {
    EXPECT_TRUE(RtlSetSaveRoot(dir.path.c_str()));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RtlReadSram();
    if (autosave) {
      EXPECT_TRUE(RtlAutoloadAllowed(0) && RtlSaveLoad(kRtlLoadSlot, 0));
    }
    machine.run(3);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }
  ~GameStart() {
    RtlSramDisarmForTests();
    RtlForgetRefusedSlotsForTests();
    RtlSetSaveRoot(nullptr);
  }
  // Loads slot 0 as a hotkey does; what it said on the console.
  std::string load_slot0(bool* loaded) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    snes_osd_reset_for_tests();
    *loaded = RtlSaveLoad(kRtlLoadSlot, 0);
    testing::internal::GetCapturedStdout();
    return testing::internal::GetCapturedStderr();
  }
  // The exit with Autosave: slot 0 and the battery save.
  void exit_with_autosave() {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    RtlSaveLoad(kRtlSaveSlot, 0);
    RtlWriteSram();
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
  }
};

std::vector<uint8_t> head3(const std::vector<uint8_t>& bytes) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 3));
}

}  // namespace

// The fault this mends: "bare pre-13 states are accepted where they match", without a word, and
// with Autosave a version-12 state of one cartridge replaced another's save.srm (the exit writes
// the state's battery RAM, and the next write rotates the player's own out of the .bak). An old
// state whose blocks show another board (here a 64 KiB battery RAM for the state's 8 KiB) is
// refused; one that fits the board (another game on the same board and battery RAM size) loads,
// says that its cartridge could not be checked, and the battery save from before the load is
// kept where no later write reaches it.
TEST(SaveStateIdentity, AnOldStateOfAnotherCartridgeKeepsTheBatterySaveFromBeforeIt) {
  ScratchDir dir;
  const std::string slot0 = dir / "save0.sav";
  {
    GameStart a(dir, "lorom_sram.sfc");
    ASSERT_TRUE(write_bytes(slot0, save_at_version(12)));
  }
  const std::vector<uint8_t> state = read_file_bytes(slot0);

  {
    GameStart other_board(dir, "lorom_sram_64k.sfc");
    const uint32_t before = machine_digest();
    bool loaded = true;
    const std::string err = other_board.load_slot0(&loaded);
    EXPECT_FALSE(loaded);
    EXPECT_NE(err.find("[saves] slot 0 not loaded: " + slot0 + ": made on another board or truncated (its " +
                       std::to_string(state.size()) + " bytes do not hold the blocks of a version 12 state of this "
                       "cartridge)\n"),
              std::string::npos)
        << err;
    EXPECT_STREQ(snes_osd_message_for_tests(), "Slot 0 not loaded: made on another board or truncated");
    EXPECT_EQ(machine_digest(), before);
    EXPECT_EQ(RtlUncheckedLoadVersion(), 0u);
  }
  EXPECT_FALSE(file_exists(dir / "save.srm")) << "neither start wrote a battery save";

  // The other game on the same board: its first start ends with Autosave, its second loads the
  // old state into it.
  GameStart(dir, "lorom_sram_other.sfc").exit_with_autosave();
  ASSERT_TRUE(write_bytes(slot0, state));
  std::vector<uint8_t> own;
  {
    GameStart c(dir, "lorom_sram_other.sfc");
    ASSERT_EQ(head3(std::vector<uint8_t>(g_sram, g_sram + 3)), (std::vector<uint8_t>{'Z', 'Z', 2}));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RtlWriteSram());
    testing::internal::GetCapturedStderr();
    own = read_file_bytes(dir / "save.srm");
    bool loaded = false;
    const std::string err = c.load_slot0(&loaded);
    ASSERT_TRUE(loaded) << err;
    EXPECT_EQ(RtlUncheckedLoadVersion(), 12u);
    EXPECT_NE(err.find("[saves] " + slot0 + " is a version 12 state, from before save states named their cartridge: "
                       "its blocks fit this board, but whether it was made on this cartridge could not be checked; "
                       "the battery save from before the load is kept as " + dir / "save-before-old-state.srm" + "\n"),
              std::string::npos)
        << err;
    EXPECT_STREQ(snes_osd_message_for_tests(), "Old state loaded: its cartridge could not be checked");
    snes_savestate_osd_slot(0, kSlotLoaded);  // the load key's line after it: the warning stays
    EXPECT_STREQ(snes_osd_message_for_tests(), "Old state loaded: its cartridge could not be checked");
    EXPECT_EQ(head3(std::vector<uint8_t>(g_sram, g_sram + 3)), (std::vector<uint8_t>{'Q', 'F', 1}))
        << "the state's battery RAM is the other game's";
    c.exit_with_autosave();
  }
  // Two more starts with Autosave go on from the slot, and rotate the state's battery RAM through
  // save.srm and its .bak.
  for (int start = 0; start < 2; start++) GameStart(dir, "lorom_sram_other.sfc", true).exit_with_autosave();
  EXPECT_EQ(head3(read_file_bytes(dir / "save.srm")), (std::vector<uint8_t>{'Q', 'F', 1}));
  EXPECT_EQ(head3(read_file_bytes(dir / "save.srm.bak")), (std::vector<uint8_t>{'Q', 'F', 1}));
  EXPECT_EQ(read_file_bytes(dir / "save-before-old-state.srm"), own) << "the battery save from before the load";

  // When no copy can be made (every name it could take is taken), nothing of the session is
  // written over the battery save.
  ASSERT_TRUE(write_bytes(slot0, state));
  ASSERT_TRUE(write_bytes(dir / "save-before-old-state.srm", {1}));
  for (int n = 2; n <= 99; n++)
    ASSERT_TRUE(write_bytes(dir / ("save-before-old-state-" + std::to_string(n) + ".srm"), {uint8_t(n)}));
  {
    GameStart c(dir, "lorom_sram_other.sfc");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RtlWriteSram());
    testing::internal::GetCapturedStderr();
    const std::vector<uint8_t> before = read_file_bytes(dir / "save.srm");
    bool loaded = false;
    const std::string err = c.load_slot0(&loaded);
    ASSERT_TRUE(loaded);
    EXPECT_NE(err.find("could not be checked; the battery save from before the load could not be kept aside (File "
                       "exists): " + dir / "save.srm" + " is not written this session\n"),
              std::string::npos)
        << err;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RtlWriteSram());
    EXPECT_FALSE(RtlWriteSram());
    const std::string held = testing::internal::GetCapturedStderr();
    EXPECT_EQ(held, "[saves] this session's battery RAM is not saved: the battery save from before an old state was "
                    "loaded could not be kept aside, and stays as it is\n") << "said once";
    EXPECT_EQ(read_file_bytes(dir / "save.srm"), before);
  }
}

// Bytes after a state: after a sealed one its envelope's length says so; after a bare old one
// the blocks end before the file does. Both are refused, whatever the bytes are.
TEST(SaveStateIdentity, BytesAfterTheStateAreRefused) {
  RomMachine m(read_test_rom("lorom_sram.sfc"), &kGameInfo);
  m.run(3);
  ScratchDir dir;
  const std::vector<uint8_t> sealed = snapshot_bytes();
  const std::vector<uint8_t> old = save_at_version(12);
  struct Case {
    const char* name;
    const std::vector<uint8_t>* state;
    size_t extra;
    const char* error;
  };
  const Case kCases[] = {
      {"1,000 bytes after a sealed state", &sealed, 1000, "damaged (more bytes follow the state its envelope holds)"},
      {"one byte after a sealed state", &sealed, 1, "damaged (more bytes follow the state its envelope holds)"},
      {"1,000 bytes after a version 12 state", &old, 1000,
       "made on another board or damaged (1000 bytes follow the blocks of a version 12 state of this cartridge)"},
      {"one byte after a version 12 state", &old, 1,
       "made on another board or damaged (1 bytes follow the blocks of a version 12 state of this cartridge)"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = *c.state;
    bytes.resize(bytes.size() + c.extra, 0x5A);
    const std::string path = dir / "longer.sav";
    ASSERT_TRUE(write_bytes(path, bytes));
    const uint32_t before = machine_digest();
    EXPECT_FALSE(RtlLoadSnapshot(path.c_str()));
    EXPECT_STREQ(RtlStateLoadError(), c.error);
    EXPECT_EQ(machine_digest(), before);
    EXPECT_EQ(read_file_bytes(path), bytes);
  }
  // A sealed state whose bytes were changed no longer gives its CRC-32.
  std::vector<uint8_t> flipped = sealed;
  flipped[flipped.size() / 2] ^= 1;
  EXPECT_FALSE(RtlLoadSnapshotFromMemory(flipped.data(), flipped.size()));
  EXPECT_STREQ(RtlStateLoadError(), "damaged (its bytes do not match their CRC-32)");
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(sealed.data(), sealed.size())) << RtlStateLoadError();
  EXPECT_TRUE(RtlLoadSnapshotFromMemory(old.data(), old.size())) << RtlStateLoadError();
}

// The identity follows the header and the image's size: a patch that keeps the header keeps it,
// another revision (version byte and checksum) or a cut dump does not.
TEST(SaveStateIdentity, TheIdentityIsTheHeaderAndTheSize) {
  RomHeaderSpec spec;
  spec.title = "QF IDENTITY";
  spec.rom_size_code = 0x08;
  const std::vector<uint8_t> base = make_lorom(256 * 1024, spec);
  auto identity_of = [](const std::vector<uint8_t>& rom) {
    RomMachine m(rom, &kGameInfo);
    return std::string(RtlCartridgeIdentity() ? RtlCartridgeIdentity() : "");
  };
  const std::string id = identity_of(base);
  ASSERT_EQ(id.size(), strlen("QF IDENTITY") + 9);
  EXPECT_EQ(id.rfind("QF IDENTITY ", 0), 0u);

  std::vector<uint8_t> patched = base;
  patched[0x1234] ^= 0xFF;  // the program, not the header
  RomHeaderSpec revised = spec;
  revised.version = 1;
  std::vector<uint8_t> cut(base.begin(), base.end() - 32 * 1024);
  EXPECT_EQ(identity_of(patched), id);
  EXPECT_EQ(identity_of(with_copier_header(base)), id) << "a copier header is not the cartridge's";
  EXPECT_NE(identity_of(make_lorom(256 * 1024, revised)), id);
  EXPECT_NE(identity_of(cut), id);
  RomHeaderSpec long_title = spec;
  long_title.title = "TWENTY-ONE CHARACTERS";
  const std::string longest = identity_of(make_lorom(256 * 1024, long_title));
  EXPECT_EQ(longest.size(), 30u);
  EXPECT_TRUE(snes_snapshot_guard_identity_valid(longest.c_str()));
}

// The fault this mends: a slot file was kept (as ".bad") only when this run had failed to load
// it; another game's state in save0.sav, or bytes that are no state, went under the next save
// (a hotkey, the menu, Autosave at quit) with no copy and no word, and the browser showed them as
// ordinary saved slots. Game A's state (with its thumbnail) and files that game B (the same board,
// another header) does not load meet B: the browser marks each with its reason, and a save over
// each keeps the file first, A's under a name that says whose it is (and A loads it from there),
// the others as ".bad"; B's own older state is replaced as before, with nothing kept.
TEST(SaveStateIdentity, AStateThisCartridgeDoesNotLoadIsMarkedAndKeptBeforeASaveReplacesIt) {
  ScratchDir dir;
  auto slot = [&](int n) { return dir / ("save" + std::to_string(n) + ".sav"); };
  std::vector<uint8_t> a_state, other_board;
  std::string a_identity;
  {
    GameStart a(dir, "lorom_sram.sfc");
    a_identity = RtlCartridgeIdentity();
    a_state = snapshot_bytes();
  }
  {
    GameStart big(dir, "lorom_sram_64k.sfc");
    other_board = save_at_version(12);
  }
  std::string a_safe = a_identity;
  std::replace(a_safe.begin(), a_safe.end(), ' ', '_');
  char a_named[96];
  RtlDescribeCartridge(a_identity.c_str(), a_named, sizeof(a_named));
  const std::vector<uint32_t> a_thumb(kSavestateThumbWidth * kSavestateThumbHeight, 0xFF336699u);
  std::vector<uint8_t> noise(3000);
  for (size_t i = 0; i < noise.size(); i++) noise[i] = uint8_t(i * 37 + 11);
  std::vector<uint8_t> newer_version = {'S', 'L', 'T', 'R', 99, 0, 0, 0};
  newer_version.resize(64, 0);

  std::string kept_a;
  {
    GameStart b(dir, "lorom_sram_other.sfc");
    const std::vector<uint8_t> b_state = snapshot_bytes();
    std::vector<uint8_t> b_damaged = b_state;
    b_damaged[b_damaged.size() / 2] ^= 0x10;
    kept_a = dir / ("save0-" + a_safe + ".sav");
    struct Case {
      const char* what;
      std::vector<uint8_t> bytes;
      const char* mark;
      std::string kept;  // "" when nothing is kept
      std::string said;
    };
    const Case kCases[] = {
        {"game A's state", a_state, "ANOTHER CARTRIDGE'S STATE", kept_a,
         "[saves] " + slot(0) + " holds a state of another cartridge, " + a_named + ": it is kept as " + kept_a +
             " before slot 0 is saved\n"},
        {"bytes that are no state", noise, "DAMAGED", slot(1) + ".bad",
         "[saves] " + slot(1) + " is damaged: it is kept as " + slot(1) + ".bad before slot 1 is saved\n"},
        {"B's state with a byte changed", b_damaged, "DAMAGED", slot(2) + ".bad",
         "[saves] " + slot(2) + " is damaged: it is kept as " + slot(2) + ".bad before slot 2 is saved\n"},
        {"an old state of a board with more battery RAM", other_board, "ANOTHER BOARD'S OR DAMAGED", slot(3) + ".bad",
         "[saves] " + slot(3) + " is a state made on another board, or damaged: it is kept as " + slot(3) +
             ".bad before slot 3 is saved\n"},
        {"a version this build does not read", newer_version, "ANOTHER BUILD'S STATE", slot(4) + ".bad",
         "[saves] " + slot(4) + " is a state this build does not read: it is kept as " + slot(4) +
             ".bad before slot 4 is saved\n"},
        {"B's own older state", b_state, "", "", ""},
    };
    constexpr int kCount = sizeof(kCases) / sizeof(kCases[0]);
    for (int n = 0; n < kCount; n++) ASSERT_TRUE(write_bytes(slot(n), kCases[n].bytes));
    ASSERT_TRUE(snes_savestate_thumb_write(slot(0).c_str(), a_thumb.data()));
    const std::vector<uint8_t> a_thumb_file = read_file_bytes(slot(0) + ".thumb");
    b.machine.run(1);  // B's state now differs from the one in slot 5
    const std::vector<uint8_t> now = snapshot_bytes();
    snes_savestate_menu_reset_for_tests();
    for (int n = 0; n < kCount; n++) EXPECT_STREQ(snes_savestate_menu_slot_mark(n), kCases[n].mark) << kCases[n].what;

    for (int n = 0; n < kCount; n++) {
      const Case& c = kCases[n];
      SCOPED_TRACE(c.what);
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      if (n == 1) {  // through the browser
        snes_savestate_menu_poll_open(0);
        snes_savestate_menu_poll_open(0x804);
        snes_savestate_menu_poll_nav(0, 0);
        snes_savestate_menu_handle_key('2', 0);
        snes_savestate_menu_poll_nav(0x200, 0);
        snes_savestate_menu_poll_nav(0, 0);
        EXPECT_STREQ(snes_savestate_menu_status_for_tests(), "SAVED SLOT 02");
        snes_savestate_menu_reset_for_tests();
      } else {  // as a hotkey and Autosave's quit do
        EXPECT_TRUE(RtlSaveLoad(kRtlSaveSlot, n));
      }
      testing::internal::GetCapturedStdout();
      const std::string err = testing::internal::GetCapturedStderr();
      EXPECT_EQ(err.find("[saves]") == std::string::npos ? "" : err.substr(err.find("[saves]")), c.said);
      EXPECT_EQ(read_file_bytes(slot(n)), now) << "the slot holds B's new state";
      if (!c.kept.empty()) {
        EXPECT_EQ(read_file_bytes(c.kept), c.bytes) << c.kept;
      }
    }
    EXPECT_EQ(read_file_bytes(kept_a + ".thumb"), a_thumb_file) << "A's thumbnail went with its state";
    EXPECT_FALSE(file_exists(slot(5) + ".bad"));
    snes_savestate_menu_reset_for_tests();
    for (int n = 0; n < kCount; n++) EXPECT_STREQ(snes_savestate_menu_slot_mark(n), "");

    // Another of A's states in slot 0 is kept beside the first one.
    ASSERT_TRUE(write_bytes(slot(0), a_state));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RtlSaveLoad(kRtlSaveSlot, 0));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read_file_bytes(dir / ("save0-" + a_safe + "-2.sav")), a_state);
    EXPECT_EQ(read_file_bytes(kept_a), a_state);
  }
  GameStart a(dir, "lorom_sram.sfc");
  EXPECT_TRUE(RtlLoadSnapshot(kept_a.c_str())) << RtlStateLoadError();
}
