// This build starts a ROM from the command line: the descriptor carries no identity, so the ROM
// named there is taken without a warning (a digest of zeros would have called every dump
// unknown), loaded, and run by the game's own callback record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "game/host_contract.h"
#include "host/host_args.h"
#include "host/host_paths.h"
#include "host/host_rom_catalog.h"
#include "host/launcher.h"
#include "host/rom_identity.h"
#include "runtime/common_rtl.h"
#include "runtime/rom_machine.h"
#include "runtime/rtl_machine.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

TEST(GameStart, AnAssembledRomStartsFromTheCommandLine) {
  TempDir exe;
  ostraveil_paths_set_exe_path_for_tests(exe.file("quarrelfield").c_str());
  const std::string rom_path = std::string(QF_TEST_ROM_DIR) + "/lorom_basic.sfc";

  std::vector<std::string> strings = {"quarrelfield", rom_path};
  std::vector<char*> pointers = {strings[0].data(), strings[1].data(), nullptr};
  int argc = 2;
  char** argv = pointers.data();
  HostArgs args;
  ASSERT_EQ(ostraveil_host_args_parse(&argc, &argv, &args), 1);
  ASSERT_NE(args.rom, nullptr);

  HostBuildRomCatalog(&kGameHost);
  EXPECT_EQ(g_rom_identity_ok, 0);
  EXPECT_EQ(g_rom_catalog_count, 0);
  RomIdentityRequest request;
  HostRomIdentityRequest(&kGameHost, &request);
  EXPECT_EQ(request.expected_sha256, nullptr);
  EXPECT_STREQ(request.game_name, "Quarrelfield");
  EXPECT_STREQ(request.requirement, kGameHost.rom_requirement_text);

  char* resolve_argv[] = {strings[0].data(), args.rom, nullptr};
  char resolved[1024];
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(ostraveil_launcher_resolve_rom_identity(2, resolve_argv, resolved, sizeof(resolved), &request));
  std::string err = testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "");  // no "not recognized", no "continuing anyway"
  EXPECT_EQ(std::string(resolved), rom_path);
  EXPECT_EQ(read_file_text(exe.file("rom.cfg")), rom_path + "\n");

  size_t size = 0;
  uint8_t* bytes = snes_rom_read_file(resolved, &size);
  ASSERT_NE(bytes, nullptr);
  RomMachine::put_back_switches();
  RtlRegisterGame(kGameHost.game_info);
  Snes* snes = SnesInit(bytes, uint32_t(size));
  free(bytes);
  ASSERT_NE(snes, nullptr);
  RtlEnableExtendedFrameTiming();
  for (int i = 0; i < 10; i++) RtlRunFrame(0);
  EXPECT_EQ(RomMachine::wram16(0x0014), 0x5146);  // the program came up
  EXPECT_GE(RomMachine::wram16(0x0010), 5);       // and takes its NMIs

  RtlRegisterGame(nullptr);
  g_snes = nullptr;
  RomMachine::put_back_switches();
  HostBuildRomCatalog(nullptr);
  ostraveil_paths_set_exe_path_for_tests(nullptr);
}

TEST(GameStart, CatalogFromADescriptorWithAnIdentity) {
  GameHostDescriptor d = kGameHost;
  const std::string sha(64, 'b');
  d.expected_rom_sha256 = sha.c_str();
  d.expected_rom_crc32 = "0A1b2C3d";
  d.region = "";
  d.rom_requirement_text = "";
  HostBuildRomCatalog(&d);
  ASSERT_EQ(g_rom_catalog_count, 1);
  EXPECT_STREQ(g_rom_catalog[0].name, "Quarrelfield");
  EXPECT_STREQ(g_rom_catalog[0].sha256, sha.c_str());
  EXPECT_EQ(g_rom_catalog[0].sha1, nullptr);
  EXPECT_STREQ(g_rom_catalog[0].crc32, "0A1b2C3d");
  EXPECT_EQ(g_rom_identity_ok, 1);
  EXPECT_EQ(g_rom_crc32, 0x0A1B2C3Du);
  EXPECT_EQ(g_rom_sha256[0], 0xBB);
  RomIdentityRequest request;
  HostRomIdentityRequest(&d, &request);
  EXPECT_EQ(request.expected_sha256, d.expected_rom_sha256);
  EXPECT_EQ(std::string(request.requirement).rfind("Headered (.smc) and headerless (.sfc) copies", 0), 0u);

  // The descriptor's own rows are kept, and a row for its digest is not added twice.
  const SnesRomRevision rows[] = {{"USA 1.1", sha.c_str(), nullptr, nullptr, nullptr}};
  d.rom_catalog = rows;
  d.rom_catalog_count = 1;
  d.region = "USA";
  HostBuildRomCatalog(&d);
  EXPECT_EQ(g_rom_catalog_count, 1);
  d.rom_catalog_count = -3;  // a negative count is none
  HostBuildRomCatalog(&d);
  ASSERT_EQ(g_rom_catalog_count, 1);
  EXPECT_STREQ(g_rom_catalog[0].name, "Quarrelfield (USA)");

  // A digest text with a non-hex character is no identity.
  const std::string bad = std::string(63, 'b') + "g";
  d.expected_rom_sha256 = bad.c_str();
  HostBuildRomCatalog(&d);
  EXPECT_EQ(g_rom_identity_ok, 0);
  HostRomIdentityRequest(&d, &request);
  EXPECT_EQ(request.expected_sha256, nullptr);
  HostBuildRomCatalog(nullptr);
}
