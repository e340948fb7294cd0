// The ROM verdict on small synthetic files: every code, the copier and NES headers, each archive
// magic, the catalog rows (one digest is enough; an expected row wins), the requirement texts,
// the message cap, the describe hook (a fake and the host's header reader), the host's warning
// for a cut-off dump, and the files that must be refused without blocking or allocating: a
// folder, a pipe, a huge sparse file, a path too long for the model.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/rom_identity.h"
#include "launcher/crc32.h"
#include "launcher/launcher_discs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"
#include "launcher/sha1.h"
#include "launcher/sha256.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string sha256_hex(const std::string& s) {
  uint8_t d[32];
  vexlinui_sha256_compute(s.data(), s.size(), d);
  static const char* k = "0123456789abcdef";
  std::string out;
  for (uint8_t b : d) {
    out += k[b >> 4];
    out += k[b & 15];
  }
  return out;
}

std::string sha1_hex(const std::string& s) {
  uint8_t d[20];
  vexlinui_sha1_compute(s.data(), s.size(), d);
  char text[41];
  vexlinui_sha1_hex(d, text);
  return text;
}

std::string crc_hex(const std::string& s) {
  char text[9];
  snprintf(text, sizeof(text), "%08X", vexlinui_crc32_compute(s.data(), s.size()));
  return text;
}

// A pattern that differs from image to image.
std::string image_bytes(size_t size, uint8_t seed) {
  std::string s(size, 0);
  for (size_t i = 0; i < size; i++) s[i] = char(uint8_t(i * 7 + seed + (i >> 8)));
  return s;
}

class LauncherVerdict : public testing::Test {
 protected:
  void SetUp() override {
    cfg.console_name = "SUPER NINTENDO";
    cfg.game_name = "Quarrelfield";
    good = image_bytes(4096, 1);
    other = image_bytes(4096, 2);
    vexlinui_sha256_compute(good.data(), good.size(), expected_sha256[0]);
  }
  void expect_sha256() {
    cfg.expected_sha256 = expected_sha256;
    cfg.expected_sha256_count = 1;
  }
  LauncherModel* judge(const std::string& path) {
    model.reset(new LauncherModel());
    launcher_model_init(model.get(), nullptr, &cfg, nullptr);
    launcher_model_set_rom(model.get(), path.c_str());
    return model.get();
  }
  std::string headline() {
    char text[64];
    launcher_model_rom_headline(model.get(), text, sizeof(text));
    return text;
  }

  TempDir dir;
  VexlinLauncherCConfig cfg{};
  uint8_t expected_sha256[1][32];
  std::string good, other;
  std::unique_ptr<LauncherModel> model;
};

TEST_F(LauncherVerdict, CodesAndHeadlines) {
  expect_sha256();
  std::string good_path = dir.write("good.sfc", good);
  std::string other_path = dir.write("other.sfc", other);
  EXPECT_EQ(judge("")->rom_verdict, kVerdictNone);
  EXPECT_EQ(headline(), "No ROM loaded");
  EXPECT_FALSE(model->rom_set);
  EXPECT_STREQ(model->rom_display_name, "(none)");

  EXPECT_EQ(judge(good_path)->rom_verdict, kVerdictVerified);
  EXPECT_EQ(headline(), "ROM verified");
  EXPECT_TRUE(model->sha256_matched);
  EXPECT_TRUE(launcher_model_rom_verified(model.get()));
  EXPECT_STREQ(model->rom_display_name, "good.sfc");
  EXPECT_EQ(model->rom_sha256_hex, sha256_hex(good));
  EXPECT_EQ(model->rom_sha1_hex, sha1_hex(good));
  EXPECT_EQ(model->rom_crc32_hex, crc_hex(good));
  EXPECT_STREQ(model->rom_verdict_message, "");

  EXPECT_EQ(judge(other_path)->rom_verdict, kVerdictUnknown);
  EXPECT_EQ(headline(), "ROM not recognized");
  std::string requirement = "the ROM it was built from (SHA-256 " + sha256_hex(good) + ")";
  EXPECT_EQ(std::string(model->rom_verdict_message),
            "This file matches no known dump: it may be another revision or region, a hack, a translation or a "
            "bad dump. Quarrelfield needs " + requirement + ".");

  EXPECT_EQ(judge(dir.file("missing.sfc"))->rom_verdict, kVerdictUnreadable);
  EXPECT_EQ(headline(), "ROM unreadable");
  EXPECT_STREQ(model->rom_verdict_message, "This file could not be opened. It may have been moved or deleted.");
  EXPECT_STREQ(model->rom_size_text, "--");

  EXPECT_EQ(judge(dir.write("empty.sfc", ""))->rom_verdict, kVerdictUnreadable);
  EXPECT_STREQ(model->rom_verdict_message, "This file is empty.");

  cfg.expected_sha256 = nullptr;
  cfg.expected_sha256_count = 0;
  EXPECT_EQ(judge(other_path)->rom_verdict, kVerdictNotVerified);
  EXPECT_EQ(headline(), "ROM not verified");
  EXPECT_FALSE(launcher_model_rom_has_fingerprint(model.get()));
}

TEST_F(LauncherVerdict, CopierHeaderIsSkippedAndSized) {
  std::string image = image_bytes(1 << 20, 3);
  vexlinui_sha256_compute(image.data(), image.size(), expected_sha256[0]);
  expect_sha256();
  std::string path = dir.write("copier.smc", std::string(512, '\0') + image);
  ASSERT_EQ(judge(path)->rom_verdict, kVerdictVerified);
  EXPECT_STREQ(model->rom_size_text, "1.00 MB (8 Mbit)");
  EXPECT_EQ(model->rom_sha256_hex, sha256_hex(image));
}

TEST_F(LauncherVerdict, NesHeaderIsSkipped) {
  std::string body = image_bytes(8192, 4);
  std::string path = dir.write("game.nes", std::string("NES\x1A", 4) + std::string(12, '\0') + body);
  judge(path);
  EXPECT_EQ(model->rom_sha256_hex, sha256_hex(body));
  // A file of exactly the 16 header bytes keeps them.
  std::string header_only = std::string("NES\x1A", 4) + std::string(12, '\1');
  judge(dir.write("tiny.nes", header_only));
  EXPECT_EQ(model->rom_sha256_hex, sha256_hex(header_only));
}

TEST_F(LauncherVerdict, ArchivesByMagic) {
  struct Magic {
    const char* name;
    std::string bytes;
  };
  const Magic magics[] = {
      {"ZIP", std::string("PK\x03\x04", 4)}, {"ZIP", std::string("PK\x05\x06", 4)},
      {"ZIP", std::string("PK\x07\x08", 4)}, {"7-Zip", std::string("\x37\x7A\xBC\xAF\x27\x1C", 6)},
      {"RAR", std::string("Rar!\x1A\x07", 6)}, {"gzip", std::string("\x1F\x8B", 2)},
  };
  for (bool identity : {false, true}) {
    if (identity) expect_sha256();
    for (const Magic& m : magics) {
      SCOPED_TRACE(std::string(m.name) + (identity ? " with identity" : " without"));
      judge(dir.write("archive.bin", m.bytes + std::string(100, 'z')));
      EXPECT_EQ(model->rom_verdict, kVerdictArchive);
      EXPECT_EQ(std::string(model->rom_verdict_message),
                std::string("This is a ") + m.name +
                    " archive, not a ROM. Extract it first, then select the ROM file that was inside.");
    }
  }
  // Shorter than 6 bytes: only ZIP and gzip are tested.
  EXPECT_EQ(judge(dir.write("short.zip", std::string("PK\x03\x04", 4)))->rom_verdict, kVerdictArchive);
  EXPECT_EQ(judge(dir.write("short.rar", "Rar!"))->rom_verdict, kVerdictUnknown);
  EXPECT_EQ(judge(dir.write("short.gz", std::string("\x1F\x8B", 2)))->rom_verdict, kVerdictArchive);
  cfg.media_word = "Disc";
  judge(dir.write("archive.zip", std::string("PK\x03\x04", 4) + "rest"));
  EXPECT_EQ(headline(), "Archive, not a Disc");
}

TEST_F(LauncherVerdict, RevisionRows) {
  std::string other_sha1 = sha1_hex(other);
  // A row known by its SHA-1 only, not the dump the build wants, while the CRC-32 differs.
  VexlinLauncherCRevision rows[] = {
      {"Quarrelfield (Europe)", nullptr, other_sha1.c_str(), "", 0, "It runs at 50 Hz."},
      {"Quarrelfield (USA)", nullptr, nullptr, nullptr, 1, nullptr},
  };
  std::string good_sha256 = sha256_hex(good);
  rows[1].sha256_hex = good_sha256.c_str();
  cfg.revisions = rows;
  cfg.revision_count = 2;
  cfg.expected_crc32 = vexlinui_crc32_compute(good.data(), good.size());
  cfg.has_expected_crc32 = 1;
  cfg.requirement_hint = "Dump your own cartridge.";
  judge(dir.write("other.sfc", other));
  EXPECT_EQ(model->rom_verdict, kVerdictWrong);
  EXPECT_EQ(headline(), "Wrong ROM");
  EXPECT_STREQ(model->rom_identified_as, "Quarrelfield (Europe)");
  EXPECT_EQ(std::string(model->rom_verdict_message),
            "This is Quarrelfield (Europe). Quarrelfield needs Quarrelfield (USA) (SHA-256 " + good_sha256 +
                "). It runs at 50 Hz. Dump your own cartridge.");

  // The expected row verifies even when the listed CRC-32 does not match.
  cfg.expected_crc32 ^= 1;
  judge(dir.write("good.sfc", good));
  EXPECT_EQ(model->rom_verdict, kVerdictVerified);
  EXPECT_STREQ(model->rom_identified_as, "Quarrelfield (USA)");
}

TEST_F(LauncherVerdict, ExpectedRowWinsOverAnEarlierMatch) {
  std::string crc = crc_hex(good), sha1 = sha1_hex(good);
  std::string crc_lower = crc;
  for (char& ch : crc_lower) ch = char(tolower(ch));
  VexlinLauncherCRevision rows[] = {
      {"Beta", nullptr, nullptr, crc_lower.c_str(), 0, nullptr},  // digest texts compare ignoring case
      {"Release", nullptr, sha1.c_str(), nullptr, 1, nullptr},
      {"Later beta", nullptr, sha1.c_str(), nullptr, 0, nullptr},
      {"No digest", nullptr, nullptr, nullptr, 1, nullptr},  // matches nothing
  };
  cfg.revisions = rows;
  cfg.revision_count = 4;
  judge(dir.write("good.sfc", good));
  EXPECT_EQ(model->rom_verdict, kVerdictVerified);
  EXPECT_STREQ(model->rom_identified_as, "Release");
  // Without an expected row among the matches, a non-expected match is another dump (3) when
  // some row is expected, and a dump nothing is known against (2) when none is.
  rows[1].sha1_hex = "0000";
  judge(dir.write("good.sfc", good));
  EXPECT_EQ(model->rom_verdict, kVerdictWrong);
  EXPECT_STREQ(model->rom_identified_as, "Beta");
  rows[1].expected = rows[3].expected = 0;
  judge(dir.write("good.sfc", good));
  EXPECT_EQ(model->rom_verdict, kVerdictNotVerified);
}

TEST_F(LauncherVerdict, RequirementTexts) {
  char text[640];
  auto requirement = [&] {
    model.reset(new LauncherModel());
    launcher_model_init(model.get(), nullptr, &cfg, nullptr);
    launcher_model_rom_requirement(model.get(), text, sizeof(text));
    return std::string(text);
  };
  EXPECT_EQ(requirement(), "");
  cfg.expected_crc32 = 0x0BADF00D;
  cfg.has_expected_crc32 = 1;
  EXPECT_EQ(requirement(), "the ROM it was built from (CRC32 0BADF00D)");
  const char* sha1s[] = {"aaaa", "bbbb"};
  cfg.expected_sha1 = sha1s;
  cfg.expected_sha1_count = 2;
  EXPECT_EQ(requirement(), "the ROM it was built from (SHA-1 aaaa)");
  expect_sha256();
  EXPECT_EQ(requirement(), "the ROM it was built from (SHA-256 " + sha256_hex(good) + ")");
  VexlinLauncherCRevision rows[] = {
      {"USA", "", "", "1234ABCD", 1, nullptr},
      {"Japan", nullptr, nullptr, nullptr, 0, nullptr},
      {nullptr, "", "ffff", "0000", 1, nullptr},
  };
  cfg.revisions = rows;
  cfg.revision_count = 3;
  EXPECT_EQ(requirement(), "USA (CRC32 1234ABCD) or the supported ROM (SHA-1 ffff)");
}

TEST_F(LauncherVerdict, MessagesStopAt1023Characters) {
  std::string long_name(900, 'N'), long_note(900, 'n'), long_hint(900, 'h');
  std::string other_sha1 = sha1_hex(other);
  VexlinLauncherCRevision rows[] = {{long_name.c_str(), nullptr, other_sha1.c_str(), nullptr, 0, long_note.c_str()}};
  cfg.revisions = rows;
  cfg.revision_count = 1;
  cfg.requirement_hint = long_hint.c_str();
  expect_sha256();
  judge(dir.write("other.sfc", other));
  ASSERT_EQ(model->rom_verdict, kVerdictWrong);
  EXPECT_EQ(strlen(model->rom_verdict_message), 1023u);
  EXPECT_EQ(std::string(model->rom_verdict_message).substr(0, 8), "This is ");
}

std::string s_seen_image;
int fake_describe(void* user, const uint8_t* image, size_t size, char* text, size_t text_size) {
  EXPECT_EQ(user, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(text_size, 256u);
  s_seen_image.assign(reinterpret_cast<const char*>(image), size);
  snprintf(text, text_size, "It looks like a prototype.");
  return 1;
}

TEST_F(LauncherVerdict, DescribeHookNamesAnUnknownDump) {
  expect_sha256();
  cfg.describe_rom = fake_describe;
  cfg.describe_rom_user = reinterpret_cast<void*>(0x1234);
  judge(dir.write("other.smc", std::string(512, 'c') + other));
  ASSERT_EQ(model->rom_verdict, kVerdictUnknown);
  EXPECT_EQ(s_seen_image, other);  // the bytes after the copier header
  std::string requirement = "the ROM it was built from (SHA-256 " + sha256_hex(good) + ")";
  EXPECT_EQ(std::string(model->rom_verdict_message),
            "This file matches no known dump. It looks like a prototype. Quarrelfield needs " + requirement + ".");

  // The desktop host's own hook reads the image's internal header.
  cfg.describe_rom = HostDescribeRom;
  cfg.describe_rom_user = nullptr;
  judge(dir.write("lorom.sfc", bytes_of(make_lorom(0x20000))));
  ASSERT_EQ(model->rom_verdict, kVerdictUnknown);
  EXPECT_EQ(std::string(model->rom_verdict_message).rfind("This file matches no known dump. Its header reads \"QF SYNTHETIC IMAGE\"", 0), 0u)
      << model->rom_verdict_message;
  // A hook that finds nothing leaves the long message.
  judge(dir.write("noise.sfc", other));
  EXPECT_EQ(std::string(model->rom_verdict_message).rfind("This file matches no known dump: it may be", 0), 0u);
}

// A dump cut off short of the ROM size its header declares loads, but fails where the game
// reaches the missing part; the host's warning ends the message whatever the verdict, with both
// sizes as the loader counts them (without a copier header). A whole dump gets no warning.
TEST_F(LauncherVerdict, TheHostsWarningEndsTheMessageOfACutOffDump) {
  RomHeaderSpec half_mib;
  half_mib.rom_size_code = 0x09;
  const std::string cut = bytes_of(make_lorom(100000, half_mib));
  const std::string whole = bytes_of(make_lorom(524288, half_mib));
  const std::string warning =
      "This dump is 100000 bytes, but its header declares 524288: it looks cut off, and the game may fail "
      "where it reaches the missing part.";
  uint8_t cut_sha256[1][32];
  vexlinui_sha256_compute(cut.data(), cut.size(), cut_sha256[0]);
  cfg.warn_rom = HostWarnRom;
  struct Case {
    const char* name;
    std::string file;
    const uint8_t (*expected)[32];  // null: no identity to compare with
    int verdict;
    std::string message;  // a prefix; then the warning, or nothing for a whole dump
    bool warned;
  };
  const Case cases[] = {
      {"no identity", cut, nullptr, kVerdictNotVerified, "", true},
      {"the expected dump itself", cut, cut_sha256, kVerdictVerified, "", true},
      {"behind a copier header", std::string(512, 0) + cut, nullptr, kVerdictNotVerified, "", true},
      {"an unknown dump", cut, expected_sha256, kVerdictUnknown, "This file matches no known dump", true},
      {"a whole dump", whole, nullptr, kVerdictNotVerified, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cfg.expected_sha256 = c.expected;
    cfg.expected_sha256_count = c.expected ? 1 : 0;
    judge(dir.write("dump.sfc", c.file));
    EXPECT_EQ(model->rom_verdict, c.verdict);
    const std::string message = model->rom_verdict_message;
    EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
    const bool ends_with_warning = message.size() >= warning.size() &&
                                   message.compare(message.size() - warning.size(), warning.size(), warning) == 0;
    EXPECT_EQ(ends_with_warning, c.warned) << message;
    if (c.message.empty() && c.warned) {
      EXPECT_EQ(message, warning);
    }
  }
}

// The console's own refusal (the host's hook) names a file that cannot load, whatever the
// identity says, and keeps PLAY off with the reason; an archive keeps its better message. A ROM
// that loads in a build without an identity is "unchecked", with a line of why.
TEST_F(LauncherVerdict, AFileTheConsoleRefusesIsNamedAndCannotPlay) {
  cfg.refuse_rom = HostRefuseRom;
  const std::string rom = bytes_of(make_lorom(0x8000));
  const std::string text = std::string(44, 't') + "\n";
  struct Case {
    const char* name;
    std::string file;
    bool identity;
    int verdict;
    const char* message;  // a prefix
  };
  const Case cases[] = {
      {"a text file", text, false, kVerdictCannotLoad,
       "This file cannot be loaded: not a SNES ROM image: too short (45 bytes; a ROM image has at least 32768)."},
      {"a text file, with an identity", text, true, kVerdictCannotLoad, "This file cannot be loaded: not a SNES ROM image: too short"},
      {"bytes without a header", image_bytes(1 << 17, 9), false, kVerdictCannotLoad,
       "This file cannot be loaded: not a SNES ROM image: no header found ("},
      {"a ZIP", std::string("PK\x03\x04", 4) + std::string(100, 'z'), false, kVerdictArchive, "This is a ZIP archive"},
      {"a ROM that loads", rom, false, kVerdictNotVerified, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.identity) expect_sha256();
    else cfg.expected_sha256 = nullptr, cfg.expected_sha256_count = 0;
    judge(dir.write("picked.sfc", c.file));
    EXPECT_EQ(model->rom_verdict, c.verdict);
    EXPECT_EQ(std::string(model->rom_verdict_message).rfind(c.message, 0), 0u) << model->rom_verdict_message;
    const bool loads = c.verdict == kVerdictNotVerified;
    EXPECT_EQ(launcher_model_rom_playable(model.get()), loads);
    EXPECT_EQ(launcher_model_can_launch(model.get()), loads);
    EXPECT_EQ(launcher_model_rom_unchecked(model.get()), loads);
    if (c.verdict == kVerdictCannotLoad) {
      EXPECT_EQ(headline(), "ROM cannot be loaded");
    }
    char aside[512];
    launcher_model_rom_aside(model.get(), aside, sizeof(aside));
    EXPECT_EQ(std::string(aside),
              loads ? "This build carries no fingerprint of the ROM it was made from, so it cannot tell whether this "
                      "is the right dump: any ROM that loads will play."
                    : "");
  }
}

// In the in-game launcher another game is a switch (RESUME ends the running one); the running
// ROM under another name, with the same bytes, is not.
TEST_F(LauncherVerdict, InGameAnotherRomIsASwitchAndTheSameBytesAreNot) {
  cfg.in_game = 1;
  const std::string running = dir.write("running.sfc", good);
  const std::string copy = dir.write("copy.sfc", good);
  const std::string another = dir.write("another.sfc", other);
  model.reset(new LauncherModel());
  launcher_model_init(model.get(), nullptr, &cfg, running.c_str());
  EXPECT_FALSE(launcher_model_rom_switches_game(model.get()));
  launcher_model_set_rom(model.get(), copy.c_str());
  EXPECT_FALSE(launcher_model_rom_switches_game(model.get()));
  launcher_model_set_rom(model.get(), another.c_str());
  EXPECT_TRUE(launcher_model_rom_switches_game(model.get()));
  cfg.in_game = 0;
  launcher_model_init(model.get(), nullptr, &cfg, running.c_str());
  launcher_model_set_rom(model.get(), another.c_str());
  EXPECT_FALSE(launcher_model_rom_switches_game(model.get()));  // before the game, nothing runs
}

// The host's word on the last start (a PLAY that did not start, an unloadable rom.cfg) is about
// the ROM the launcher opens on: it stays while that ROM is chosen and goes with another one.
TEST_F(LauncherVerdict, TheHostsNoticeStaysUntilAnotherRomIsChosen) {
  const char* notice = "The game could not start. broken.sfc cannot be loaded: too short (45 bytes). Choose another ROM.";
  cfg.start_notice = notice;
  const std::string broken = dir.write("broken.sfc", std::string(45, 'x'));
  const std::string next = dir.write("next.sfc", good);
  model.reset(new LauncherModel());
  launcher_model_init(model.get(), nullptr, &cfg, broken.c_str());
  EXPECT_STREQ(model->start_notice, notice);
  launcher_model_set_rom(model.get(), broken.c_str());  // the same file again
  EXPECT_STREQ(model->start_notice, notice);
  launcher_model_set_rom(model.get(), next.c_str());
  EXPECT_STREQ(model->start_notice, "");
  launcher_model_set_rom(model.get(), broken.c_str());
  EXPECT_STREQ(model->start_notice, "");  // said once: the verdict names the file from here on
}

TEST_F(LauncherVerdict, FoldersPipesAndHugeFilesAreRefusedWithoutBlocking) {
  expect_sha256();
  mkdir(dir.file("folder.sfc").c_str(), 0700);
  judge(dir.file("folder.sfc"));
  EXPECT_EQ(model->rom_verdict, kVerdictUnreadable);
  EXPECT_STREQ(model->rom_verdict_message, "This file could not be read.");

  ASSERT_EQ(mkfifo(dir.file("pipe.sfc").c_str(), 0600), 0);
  judge(dir.file("pipe.sfc"));  // would block forever if the pipe were opened for a plain read
  EXPECT_EQ(model->rom_verdict, kVerdictUnreadable);
  EXPECT_STREQ(model->rom_verdict_message, "This file could not be read.");

  // 600 MiB of holes: refused from its size, before anything is allocated or read (a read
  // attempt would end in "could not be read", not in the size message).
  std::string huge = dir.file("huge.sfc");
  int fd = open(huge.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t(600) << 20), 0);
  close(fd);
  launcher_model_set_rom(model.get(), huge.c_str());
  EXPECT_EQ(model->rom_verdict, kVerdictUnreadable);
  EXPECT_STREQ(model->rom_verdict_message, "This file is too large to be a game image.");
  EXPECT_STREQ(model->rom_size_text, "600.00 MB (4800 Mbit)");
}

TEST_F(LauncherVerdict, OverlongPathIsRefusedAndTheRomStays) {
  std::string good_path = dir.write("good.sfc", good);
  judge(good_path);
  std::string long_path = "/" + std::string(599, 'p');
  launcher_model_set_rom(model.get(), long_path.c_str());
  EXPECT_STREQ(model->status_error_text, "That file's path is too long.");
  EXPECT_STREQ(model->rom_path, good_path.c_str());
  EXPECT_EQ(model->rom_verdict, kVerdictNotVerified);
  EXPECT_EQ(model->rom_sha256_hex, sha256_hex(good));
}

TEST_F(LauncherVerdict, SubchannelFileWithoutADisc) {
  std::string good_path = dir.write("good.sfc", good);
  judge("");
  launcher_model_set_rom(model.get(), dir.write("track.SBI", "x").c_str());
  EXPECT_STREQ(model->status_error_text, "Select a supported disc first, then select its matching SBI file.");
  EXPECT_FALSE(model->rom_set);
  // With a ROM but no attach hook the ROM stays as well.
  launcher_model_set_rom(model.get(), good_path.c_str());
  launcher_model_set_rom(model.get(), dir.file("track.sbi").c_str());
  EXPECT_STREQ(model->rom_path, good_path.c_str());
}

TEST_F(LauncherVerdict, Report) {
  expect_sha256();
  std::string path = dir.write("other.sfc", other);
  judge(path);
  char report[4096];
  int length = launcher_model_rom_report(model.get(), report, sizeof(report));
  std::string requirement = "the ROM it was built from (SHA-256 " + sha256_hex(good) + ")";
  std::string expected = "Quarrelfield: ROM not recognized\nFile: " + path + "\nSHA-256: " + sha256_hex(other) +
                         "\nSHA-1: " + sha1_hex(other) + "\nCRC32: " + crc_hex(other) + "\nRequired: " +
                         requirement + "\n" + model->rom_verdict_message + "\n";
  EXPECT_EQ(std::string(report), expected);
  EXPECT_EQ(length, int(expected.size()));
  EXPECT_EQ(launcher_model_rom_report(model.get(), nullptr, 10), 0);
  judge("");
  launcher_model_rom_report(model.get(), report, sizeof(report));
  EXPECT_EQ(std::string(report), "Quarrelfield: No ROM loaded\nFile: (none)\nRequired: " + requirement + "\n");
}

}  // namespace
