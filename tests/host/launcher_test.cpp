// Finding the ROM: the command line, then rom.cfg, then the dialog, with the identity check and
// its messages at each step; rom.cfg itself (CR LF, a pipe, an unreadable file left alone, never
// a ROM that cannot be loaded); the simpler CRC-32 and SHA-256 checks; the check before loading.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/hex_text.h"
#include "host/host_paths.h"
#include "host/launcher.h"
#include "host/launcher_cache.h"
#include "host/launcher_picker.h"
#include "host/rom_identity.h"
#include "host/rom_image_verify.h"
#include "host/sha256.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

std::deque<std::string> s_picks;
int s_dialogs = 0;

bool fake_picker(char* buffer, size_t size) {
  s_dialogs++;
  if (s_picks.empty()) return false;
  snprintf(buffer, size, "%s", s_picks.front().c_str());
  s_picks.pop_front();
  return true;
}

// A file that is no ROM: no header anywhere.
std::string noise(size_t size) {
  const std::vector<uint8_t> bytes = rom_image_noise(size, 77);
  return std::string(bytes.begin(), bytes.end());
}

std::string sha256_hex(const std::vector<uint8_t>& v) {
  uint8_t d[32];
  sha256_compute(v.data(), v.size(), d);
  char hex[65];
  hex_from_bytes(d, 32, hex);
  return hex;
}

class Resolution : public testing::Test {
 protected:
  void SetUp() override {
    ostraveil_paths_set_exe_path_for_tests(exe.file("quarrelfield").c_str());
    ostraveil_set_rom_picker_for_tests(fake_picker);
    s_picks.clear();
    s_dialogs = 0;
    good = make_lorom(0x20000);
    RomHeaderSpec other;
    other.title = "SOMETHING ELSE";
    wrong = make_lorom(0x20000, other);
    good_path = roms.write("good.sfc", std::string(good.begin(), good.end()));
    wrong_path = roms.write("wrong.sfc", std::string(wrong.begin(), wrong.end()));
    zip_path = roms.write("game.zip", std::string("PK\x03\x04", 4) + std::string(100, 'z'));
    expected = sha256_hex(good);
    request = {expected.c_str(), nullptr, 0, "Quarrelfield", nullptr};
  }
  void TearDown() override {
    ostraveil_paths_set_exe_path_for_tests(nullptr);
    ostraveil_set_rom_picker_for_tests(nullptr);
  }

  struct Result {
    bool ok;
    std::string rom, out, err;
  };
  Result resolve(std::vector<std::string> args, const RomIdentityRequest* r) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Result res;
    char rom[kRomPathCapacity] = "junk";
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    res.ok = ostraveil_launcher_resolve_rom_identity(int(argv.size()), argv.data(), rom, sizeof(rom), r);
    res.err = testing::internal::GetCapturedStderr();
    res.out = testing::internal::GetCapturedStdout();
    res.rom = rom;
    return res;
  }
  std::string cached() { return read_file_text(exe.file("rom.cfg")); }

  TempDir exe, roms;
  std::vector<uint8_t> good, wrong;
  std::string good_path, wrong_path, zip_path, expected;
  RomIdentityRequest request;
};

}  // namespace

TEST_F(Resolution, CommandLineRomIsTakenEvenWhenWrong) {
  Result r = resolve({"ostraveil", good_path}, &request);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rom, good_path);
  EXPECT_EQ(r.out, "[Launcher] ROM: " + good_path + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(cached(), good_path + "\n");

  Result w = resolve({"ostraveil", "--flag", "", wrong_path}, &request);
  ASSERT_TRUE(w.ok);
  EXPECT_EQ(w.rom, wrong_path);
  EXPECT_EQ(w.err.rfind("[Launcher] ROM not recognized: '" + wrong_path + "'\n[Launcher] Its header reads", 0), 0u)
      << w.err;
  EXPECT_NE(w.err.find("\n[Launcher] Warning: continuing anyway with an unverified ROM\n"), std::string::npos);
  EXPECT_EQ(s_dialogs, 0);
  EXPECT_EQ(cached(), wrong_path + "\n");
}

// The fault this mends: a command-line ROM that cannot be loaded was remembered in rom.cfg, so
// the next start without a ROM took it again and failed the same way. It is still taken (the
// console refuses it with its reason), but rom.cfg keeps the last ROM that could be loaded.
TEST_F(Resolution, OnlyALoadableRomIsRemembered) {
  ASSERT_TRUE(resolve({"ostraveil", good_path}, nullptr).ok);
  ASSERT_EQ(mkfifo(roms.file("pipe.sfc").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(roms.file("folder.sfc").c_str(), 0700), 0);
  const std::string refused[] = {roms.file("missing.sfc"), roms.file("folder.sfc"), roms.file("pipe.sfc"),
                                 roms.write("empty.sfc", ""), roms.write("noise.sfc", noise(1 << 16)), zip_path};
  for (const std::string& path : refused) {
    SCOPED_TRACE(path);
    Result r = resolve({"ostraveil", path}, nullptr);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.rom, path);
    EXPECT_EQ(cached(), good_path + "\n");
  }
}

TEST_F(Resolution, RelativeCommandLineRomIsMadeAbsolute) {
  ScopedCwd here(roms.path());
  Result r = resolve({"ostraveil", "good.sfc"}, &request);
  ASSERT_TRUE(r.ok);
  char real[4096];
  ASSERT_NE(realpath(roms.path().c_str(), real), nullptr);
  EXPECT_EQ(r.rom, std::string(real) + "/good.sfc");
}

// The fault this mends: a path longer than 1,023 bytes was cut, so another name (usually none)
// was looked for. Paths up to the system's limit are taken whole; a longer one is refused by
// name, and no remembered ROM or dialog stands in for the one the player named.
TEST_F(Resolution, ALongCommandLineRomIsTakenWholeAndOneBeyondTheLimitRefused) {
  std::string folder = roms.file(std::string(250, 'd'));
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  for (int level = 0; level < 5; level++) {
    folder += "/" + std::string(250, char('e' + level));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  const std::string long_path = folder + "/good.sfc";
  ASSERT_TRUE(write_text_file(long_path, std::string(good.begin(), good.end())));
  ASSERT_GT(long_path.size(), 1500u);
  Result taken = resolve({"ostraveil", long_path}, &request);
  ASSERT_TRUE(taken.ok) << taken.err;
  EXPECT_EQ(taken.rom, long_path);
  EXPECT_EQ(taken.err, "");

  exe.write("rom.cfg", good_path + "\n");
  std::string beyond(kRomPathCapacity + 10, 'x');
  Result refused = resolve({"ostraveil", beyond}, &request);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.rom, "");
  EXPECT_EQ(refused.err, "[Launcher] the ROM path is too long (" + std::to_string(beyond.size()) + " bytes; at most " +
                             std::to_string(kRomPathCapacity - 1) + "): " + beyond + "\n");
  EXPECT_EQ(s_dialogs, 0);
}

TEST_F(Resolution, RememberedRomWithCarriageReturn) {
  exe.write("rom.cfg", good_path + "\r\n");
  Result r = resolve({"ostraveil"}, &request);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rom, good_path);
  EXPECT_EQ(s_dialogs, 0);
  EXPECT_EQ(cached(), good_path + "\n");  // remembered again, with LF only
}

TEST_F(Resolution, StaleOrWrongRememberedRomLeadsToTheDialog) {
  exe.write("rom.cfg", roms.file("deleted.sfc") + "\n");
  s_picks = {good_path};
  Result r = resolve({"ostraveil"}, &request);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rom, good_path);
  EXPECT_EQ(r.err, "");  // a deleted file is passed over quietly
  EXPECT_EQ(s_dialogs, 1);

  // A wrong remembered ROM is refused (with its lines), and so are a wrong pick and an archive;
  // the dialog opens again each time.
  exe.write("rom.cfg", wrong_path + "\n");
  s_picks = {wrong_path, zip_path, good_path};
  s_dialogs = 0;
  Result again = resolve({"ostraveil"}, &request);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.rom, good_path);
  EXPECT_EQ(s_dialogs, 3);
  size_t first = again.err.find("[Launcher] ROM not recognized: '" + wrong_path + "'");
  size_t second = again.err.find("[Launcher] ROM not recognized: '" + wrong_path + "'", first + 1);
  EXPECT_NE(first, std::string::npos);
  EXPECT_NE(second, std::string::npos);
  EXPECT_NE(again.err.find("[Launcher] Archive, not a ROM: '" + zip_path +
                           "'\n[Launcher] This is a ZIP archive, not a ROM. Extract it first"),
            std::string::npos);
  EXPECT_EQ(again.err.find("continuing anyway"), std::string::npos);
}

// A build without an identity takes any file, so the loader's own word decides: a remembered
// file that is there but cannot start is named with its reason (a deleted one stays quiet), and
// a picked one is refused with a box and the dialog opens again. None of them is remembered.
TEST_F(Resolution, RememberedOrPickedFilesThatCannotLoadAreNamed) {
  const RomIdentityRequest unchecked = {nullptr, nullptr, 0, "Quarrelfield", nullptr};
  const std::string fifo = roms.file("pipe.sfc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    const char* reason;  // the start of what the line says after "cannot be loaded: "
  };
  const Case cases[] = {
      {"a device", "/dev/zero", "not a regular file (a device)"},
      {"a fifo", fifo, "not a regular file (a named pipe)"},
      {"random bytes", roms.write("noise.sfc", noise(1 << 17)), "not a SNES ROM image: no header found ("},
      {"a text file", roms.write("notes.txt", "45 bytes of text: this file is not SNES ROM.\n"), "not a SNES ROM image: too short (45 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exe.write("rom.cfg", c.path + "\n");
    s_picks = {good_path};
    s_dialogs = 0;
    Result r = resolve({"ostraveil"}, &unchecked);
    ASSERT_TRUE(r.ok) << r.err;
    EXPECT_EQ(r.rom, good_path);
    EXPECT_EQ(s_dialogs, 1);
    const std::string line = "[Launcher] " + exe.file("rom.cfg") + " names '" + c.path + "', which cannot be loaded: " +
                             c.reason;
    EXPECT_EQ(r.err.rfind(line, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("; passing over it\n"), std::string::npos) << r.err;
    EXPECT_EQ(cached(), good_path + "\n");
  }

  // The text file picked in the dialog: refused with its reason, and the dialog opens again.
  exe.write("rom.cfg", roms.file("deleted.sfc") + "\n");
  s_picks = {roms.file("notes.txt"), good_path};
  s_dialogs = 0;
  Result picked = resolve({"ostraveil"}, &unchecked);
  ASSERT_TRUE(picked.ok);
  EXPECT_EQ(picked.rom, good_path);
  EXPECT_EQ(s_dialogs, 2);
  EXPECT_EQ(picked.err, "[Launcher] ROM cannot be loaded: '" + roms.file("notes.txt") +
                            "'\n[Launcher] not a SNES ROM image: too short (45 bytes; a ROM image has at least 32768)\n");
}

// rom.cfg holds one line: a path with a line break is not written, and the console says so.
TEST_F(Resolution, APathWithALineBreakPlaysButIsNotRememberedAndSaysSo) {
  const std::string odd = roms.write("two\nlines.sfc", std::string(good.begin(), good.end()));
  exe.write("rom.cfg", good_path + "\n");
  Result r = resolve({"ostraveil", odd}, &request);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.rom, odd);
  EXPECT_EQ(cached(), good_path + "\n");  // the earlier ROM stays remembered
  EXPECT_NE(r.err.find("[Launcher] the ROM's path holds a line break, which rom.cfg's one line cannot keep; it plays "
                       "but is not remembered: " + odd + "\n"),
            std::string::npos)
      << r.err;
}

TEST_F(Resolution, CancelledDialogEndsWithNothing) {
  Result r = resolve({"ostraveil"}, &request);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.rom, "");
  EXPECT_EQ(r.err, "[Launcher] No ROM selected - exiting.\n");
  EXPECT_FALSE(file_exists(exe.file("rom.cfg")));
  char rom[8];
  EXPECT_FALSE(ostraveil_launcher_resolve_rom_identity(0, nullptr, rom, 0, &request));
  EXPECT_FALSE(ostraveil_launcher_resolve_rom_identity(0, nullptr, nullptr, 8, &request));
}

TEST_F(Resolution, HeadlessDialogCancelsAtOnce) {
  ostraveil_set_rom_picker_for_tests(nullptr);
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  Result r = resolve({"ostraveil"}, &request);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.err, "[Launcher] No ROM selected - exiting.\n");
}

TEST_F(Resolution, WithoutAnIdentityEveryPathIsTakenUnread) {
  RomIdentityRequest none = {"", nullptr, 0, "Quarrelfield", nullptr};
  const std::string fifo = roms.file("pipe.sfc");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Result r = resolve({"ostraveil", fifo}, &none);  // not read: a pipe would block a reader
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.err, "");
  Result n = resolve({"ostraveil", zip_path}, nullptr);
  ASSERT_TRUE(n.ok);
  EXPECT_EQ(n.err, "");
  // A remembered path still has to name a readable file.
  exe.write("rom.cfg", roms.file("deleted.sfc") + "\n");
  Result stale = resolve({"ostraveil"}, &none);
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(s_dialogs, 1);
}

TEST_F(Resolution, UnreadableRomMessages) {
  EXPECT_TRUE(validate_identity(roms.file("missing.sfc").c_str(), true, &request));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(validate_identity(roms.file("missing.sfc").c_str(), false, &request));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[Launcher] ROM unreadable: '" + roms.file("missing.sfc") +
                     "'\n[Launcher] This file could not be read. It may have been moved or deleted.\n");
  RomIdentityRequest nameless = {expected.c_str(), nullptr, 0, nullptr, nullptr};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(validate_identity(wrong_path.c_str(), false, &nameless));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("This game needs the original ROM"), std::string::npos);
}

TEST(RomCache, ReadAndWrite) {
  TempDir exe;
  ostraveil_paths_set_exe_path_for_tests(exe.file("quarrelfield").c_str());
  char buffer[64];
  EXPECT_FALSE(ostraveil_rom_cache_read(buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "");
  EXPECT_FALSE(ostraveil_rom_cache_write(""));
  EXPECT_FALSE(ostraveil_rom_cache_write(nullptr));
  EXPECT_FALSE(ostraveil_rom_cache_write("a\nb"));
  ASSERT_TRUE(ostraveil_rom_cache_write("/roms/Quarrelfield (USA).sfc"));
  EXPECT_EQ(read_file_text(exe.file("rom.cfg")), "/roms/Quarrelfield (USA).sfc\n");
  ASSERT_TRUE(ostraveil_rom_cache_read(buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "/roms/Quarrelfield (USA).sfc");
  // Only the first line counts, cut to the buffer.
  exe.write("rom.cfg", "/a/first.sfc\r\n/b/second.sfc\n");
  ASSERT_TRUE(ostraveil_rom_cache_read(buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "/a/first.sfc");
  char tiny[5];
  ASSERT_TRUE(ostraveil_rom_cache_read(tiny, sizeof(tiny)));
  EXPECT_STREQ(tiny, "/a/f");
  exe.write("rom.cfg", "\r\n");
  EXPECT_FALSE(ostraveil_rom_cache_read(buffer, sizeof(buffer)));

  // A rom.cfg that is there but cannot be read is neither read nor replaced.
  unlink(exe.file("rom.cfg").c_str());
  ASSERT_EQ(mkfifo(exe.file("rom.cfg").c_str(), 0600), 0);
  EXPECT_FALSE(ostraveil_rom_cache_read(buffer, sizeof(buffer)));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ostraveil_rom_cache_write("/roms/new.sfc"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[Launcher] " + exe.file("rom.cfg") + " exists but cannot be read; not replacing it\n");
  struct stat info;
  ASSERT_EQ(lstat(exe.file("rom.cfg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ostraveil_paths_set_exe_path_for_tests(nullptr);
}

TEST(RomImageVerify, CrcAndSha256) {
  TempDir dir;
  std::vector<uint8_t> rom = make_lorom(0x8000);
  std::vector<uint8_t> headered = with_copier_header(rom);
  std::string path = dir.write("rom.smc", std::string(headered.begin(), headered.end()));
  RomImage image;
  ASSERT_TRUE(rom_image_load(path.c_str(), &image));
  EXPECT_EQ(image.size, rom.size());
  EXPECT_EQ(image.data[0], rom[0]);
  rom_image_free(&image);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(rom_image_load(dir.file("none.sfc").c_str(), &image));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Launcher] Cannot open '" + dir.file("none.sfc") + "'\n");
  std::string empty = dir.write("empty.sfc", "");
  EXPECT_FALSE(rom_image_load(empty.c_str(), &image));

  uint32_t crc = crc32_compute(rom.data(), rom.size());
  EXPECT_TRUE(ostraveil_rom_verify_crc32(path.c_str(), crc));
  EXPECT_TRUE(ostraveil_rom_verify_crc32(dir.file("none.sfc").c_str(), 0));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ostraveil_rom_verify_crc32(path.c_str(), 0x12345678));
  char expect[160];
  snprintf(expect, sizeof(expect),
           "[Launcher] ROM CRC32 mismatch.\n\nExpected: 12345678\nGot:      %08X\n\nPlease select the correct ROM file.\n",
           crc);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expect);

  uint8_t sha[2][32];
  memset(sha[0], 0xAB, 32);
  sha256_compute(rom.data(), rom.size(), sha[1]);
  EXPECT_TRUE(ostraveil_rom_verify_sha256(path.c_str(), sha[1]));
  EXPECT_TRUE(ostraveil_rom_verify_sha256(path.c_str(), nullptr));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ostraveil_rom_verify_sha256(path.c_str(), sha[0]));
  std::string ab;
  for (int i = 0; i < 32; i++) ab += "ab";
  EXPECT_NE(testing::internal::GetCapturedStderr().find("ROM SHA-256 mismatch.\n\nExpected:\n" + ab + "\n\nGot:\n"),
            std::string::npos);
  EXPECT_EQ(ostraveil_rom_match_sha256(path.c_str(), sha, 2), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ostraveil_rom_match_sha256(path.c_str(), sha, 1), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("matches no known hash.\n"), std::string::npos);
}

// Every way a ROM file cannot be loaded, with the reason the player is told. /proc/self/mem is a
// regular file whose first read fails even for root (its first page is never mapped), which is
// what an unreadable file looks like when permissions do not stop the test's user.
TEST(RomLoading, EveryRefusalNamesItsReason) {
  TempDir dir;
  const std::vector<uint8_t> rom = make_lorom(0x8000);
  ASSERT_EQ(mkfifo(dir.file("pipe.sfc").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.file("folder.sfc").c_str(), 0700), 0);
  // Sparse files at and past the most ROM a board maps behind a copier header: the larger is
  // refused for its size before it is read (a 1 GiB file was read whole several times).
  auto sized = [&](const char* name, off_t size) {
    const std::string path = dir.file(name);
    EXPECT_EQ(truncate(dir.write(name, "").c_str(), size), 0);
    return path;
  };
  const std::string at_the_bound = sized("bound.sfc", off_t(kSnesMaxRomSize));
  const std::string past_the_bound = sized("past.sfc", off_t(kSnesMaxRomSize) + 1);
  struct Case {
    const char* name;
    std::string path;
    const char* reason;  // a prefix of the reason; null: the ROM loads
  };
  const Case cases[] = {
      {"past the largest cartridge", past_the_bound,
       "too large (16777729 bytes; no cartridge holds more than 16 MiB of ROM)"},
      {"as large as the largest cartridge", at_the_bound, "not a SNES ROM image: no header found ("},
      {"missing", dir.file("missing.sfc"), "missing"},
      {"below a file", dir.write("plain", "x") + "/rom.sfc", "missing"},
      {"a folder", dir.file("folder.sfc"), "not a regular file (a folder)"},
      {"a named pipe", dir.file("pipe.sfc"), "not a regular file (a named pipe)"},
      {"a device", "/dev/null", "not a regular file (a device)"},
      {"unreadable", "/proc/self/mem", "unreadable ("},
      {"empty", dir.write("empty.sfc", ""), "not a SNES ROM image: too short (0 bytes; a ROM image has at least 32768)"},
      {"too short", dir.write("short.sfc", noise(1000)), "not a SNES ROM image: too short (1000 bytes; a ROM image has at least 32768)"},
      {"no header", dir.write("noise.sfc", noise(1 << 17)), "not a SNES ROM image: no header found (the best place, $"},
      {"a ROM", dir.write("good.sfc", std::string(rom.begin(), rom.end())), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t* data = reinterpret_cast<uint8_t*>(1);
    size_t size = 7;
    char reason[256] = "junk";
    testing::internal::CaptureStdout();
    const bool ok = ostraveil_rom_read_for_loading(c.path.c_str(), &data, &size, reason, sizeof(reason));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ostraveil_rom_loadable(c.path.c_str()), ok);
    if (!c.reason) {
      ASSERT_TRUE(ok) << reason;
      ASSERT_EQ(size, rom.size());
      EXPECT_EQ(memcmp(data, rom.data(), size), 0);
      EXPECT_STREQ(reason, "");
      free(data);
      continue;
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(std::string(reason).rfind(c.reason, 0), 0u) << reason;
    // The loader's own refusals also print its line, as loading would.
    const bool loader = std::string(c.reason).rfind("not a SNES ROM image", 0) == 0;
    EXPECT_EQ(out.rfind("Failed to load rom: ", 0) == 0, loader) << out;
  }

  ScopedEnv video("SDL_VIDEODRIVER", "dummy");  // no box can wait for a click here
  testing::internal::CaptureStderr();
  ostraveil_rom_report_refusal("Quarrelfield", dir.file("missing.sfc").c_str(), "missing");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Error: unable to load rom\n[rom] " + dir.file("missing.sfc") + ": missing\n");
}

// Which switch, environment value and config setting opens the launcher before the game, and
// which wins when several are given. Each row starts from "nothing set" and changes what it names.
TEST(LauncherDecision, ConditionsInOrder) {
  TempDir dir;
  const std::vector<uint8_t> image = make_lorom(0x8000);
  const std::string rom = dir.write("kept.sfc", std::string(image.begin(), image.end()));
  // Files rom.cfg may name that are there but cannot start: each opens the launcher, which then
  // names the file and the reason, instead of a start that fails every time.
  static std::string s_text, s_noise;
  s_text = dir.write("notes.txt", "a text file, not a ROM\n");
  s_noise = dir.write("noise.sfc", std::string(1 << 16, '\x5a'));
  const std::string missing = dir.file("gone.sfc");
  const std::string folder = dir.path();
  struct Row {
    const char* name;
    void (*set)(LauncherDecisionInput*, const char* rom, const char* missing, const char* folder);
    LauncherDecision expect;
  };
  using In = LauncherDecisionInput;
  const Row rows[] = {
      {"nothing set", [](In*, const char*, const char*, const char*) {}, kLauncherOpen},
      {"--script", [](In* i, const char*, const char*, const char*) { i->script = true; }, kLauncherResolveDirectly},
      {"--framedump", [](In* i, const char*, const char*, const char*) { i->framedump = true; },
       kLauncherResolveDirectly},
      {"--paused", [](In* i, const char*, const char*, const char*) { i->paused = true; }, kLauncherResolveDirectly},
      {"--no-launcher", [](In* i, const char*, const char*, const char*) { i->no_launcher = true; },
       kLauncherResolveDirectly},
      {"dummy video", [](In* i, const char*, const char*, const char*) { i->video_driver = "dummy"; },
       kLauncherResolveDirectly},
      {"x11 video", [](In* i, const char*, const char*, const char*) { i->video_driver = "x11"; }, kLauncherOpen},
      {"video name only starting with dummy",
       [](In* i, const char*, const char*, const char*) { i->video_driver = "dummyx"; }, kLauncherOpen},
      {"OSTRAVEIL_NO_LAUNCHER=1", [](In* i, const char*, const char*, const char*) { i->no_launcher_env = "1"; },
       kLauncherResolveDirectly},
      {"OSTRAVEIL_NO_LAUNCHER=0 still set", [](In* i, const char*, const char*, const char*) { i->no_launcher_env = "0"; },
       kLauncherResolveDirectly},
      {"OSTRAVEIL_NO_LAUNCHER empty", [](In* i, const char*, const char*, const char*) { i->no_launcher_env = ""; },
       kLauncherOpen},
      {"--launcher", [](In* i, const char*, const char*, const char*) { i->launcher = true; }, kLauncherOpen},
      {"--launcher with a ROM",
       [](In* i, const char*, const char*, const char*) { i->launcher = i->command_line_rom = true; }, kLauncherOpen},
      {"--launcher under dummy video",
       [](In* i, const char*, const char*, const char*) {
         i->launcher = true;
         i->video_driver = "dummy";
       },
       kLauncherResolveDirectly},
      {"--launcher with --script",
       [](In* i, const char*, const char*, const char*) { i->launcher = i->script = true; }, kLauncherResolveDirectly},
      {"--launcher beats SkipLauncher",
       [](In* i, const char* r, const char*, const char*) {
         i->launcher = i->skip_launcher = true;
         i->cached_rom = r;
       },
       kLauncherOpen},
      {"ROM on the command line",
       [](In* i, const char*, const char*, const char*) { i->command_line_rom = true; }, kLauncherResolveDirectly},
      {"ROM on the command line beats SkipLauncher",
       [](In* i, const char* r, const char*, const char*) {
         i->command_line_rom = i->skip_launcher = true;
         i->cached_rom = r;
       },
       kLauncherResolveDirectly},
      {"SkipLauncher, rom.cfg names a ROM that loads",
       [](In* i, const char* r, const char*, const char*) {
         i->skip_launcher = true;
         i->cached_rom = r;
       },
       kLauncherTakeCachedRom},
      {"SkipLauncher, rom.cfg path gone",
       [](In* i, const char*, const char* m, const char*) {
         i->skip_launcher = true;
         i->cached_rom = m;
       },
       kLauncherOpen},
      {"SkipLauncher, rom.cfg names a folder",
       [](In* i, const char*, const char*, const char* f) {
         i->skip_launcher = true;
         i->cached_rom = f;
       },
       kLauncherOpen},
      {"SkipLauncher, rom.cfg names a text file",
       [](In* i, const char*, const char*, const char*) {
         i->skip_launcher = true;
         i->cached_rom = s_text.c_str();
       },
       kLauncherOpen},
      {"SkipLauncher, rom.cfg names bytes without a header",
       [](In* i, const char*, const char*, const char*) {
         i->skip_launcher = true;
         i->cached_rom = s_noise.c_str();
       },
       kLauncherOpen},
      {"SkipLauncher, rom.cfg names a device",
       [](In* i, const char*, const char*, const char*) {
         i->skip_launcher = true;
         i->cached_rom = "/dev/zero";
       },
       kLauncherOpen},
      {"SkipLauncher, no rom.cfg",
       [](In* i, const char*, const char*, const char*) {
         i->skip_launcher = true;
         i->cached_rom = "";
       },
       kLauncherOpen},
      {"rom.cfg without SkipLauncher",
       [](In* i, const char* r, const char*, const char*) { i->cached_rom = r; }, kLauncherOpen},
      {"SkipLauncher under --no-launcher",
       [](In* i, const char* r, const char*, const char*) {
         i->skip_launcher = i->no_launcher = true;
         i->cached_rom = r;
       },
       kLauncherResolveDirectly},
  };
  for (const Row& row : rows) {
    LauncherDecisionInput in = {};
    row.set(&in, rom.c_str(), missing.c_str(), folder.c_str());
    EXPECT_EQ(ostraveil_launcher_decide(in), row.expect) << row.name;
  }
}
