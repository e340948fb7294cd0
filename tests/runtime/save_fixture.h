// tests/runtime/save_fixture.h
//
// What the save-state, rollback, run-ahead and battery RAM tests share: a scratch folder that is
// removed afterwards, whole-file helpers, and a digest of everything a load could change (the
// state as a save writes it, the rollback residue, MEMSEL and the state generation), so a test
// can say "the machine is exactly as it was".
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "host/crc32.h"
#include "host/file_publish.h"
#include "runtime/common_rtl.h"
#include "runtime/rollback.h"
#include "runtime/savestate.h"
#include "support/test_files.h"

struct ScratchDir {
  std::string path;
  ScratchDir() {
    char name[] = "/tmp/qf_saves_XXXXXX";
    const char* made = mkdtemp(name);
    EXPECT_NE(made, nullptr);
    path = made ? made : "/tmp";
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
};

inline bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

inline bool file_exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

inline std::vector<uint8_t> snapshot_bytes() {
  std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
  EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

inline uint32_t machine_digest() {
  std::vector<uint8_t> state = snapshot_bytes();
  static RollbackResidue residue;
  rtl_rb_residue_capture(&residue);
  uint32_t crc = crc32_update(0xFFFFFFFFu, state.data(), state.size());
  crc = crc32_update(crc, residue.bytes, sizeof(residue.bytes));
  const uint64_t generation = RtlStateGeneration();
  crc = crc32_update(crc, &generation, sizeof(generation));
  return crc ^ 0xFFFFFFFFu;
}

// Puts the write seam back whatever a test did with it.
struct WriteLimitGuard {
  ~WriteLimitGuard() { FilePublishSetWriteLimitForTests(-1); }
};
