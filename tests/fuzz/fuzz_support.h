// tests/fuzz/fuzz_support.h
//
// What the fuzz targets share: the contract check that aborts (so libFuzzer keeps the input),
// the seed files written when QF_FUZZ_WRITE_SEEDS names a folder, little-endian words for the
// patch formats' checksums, and a scratch folder for the readers that take files.
#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define FUZZ_CHECK(condition)                               \
  do {                                                      \
    if (!(condition)) {                                     \
      fprintf(stderr, "contract broken: %s\n", #condition); \
      abort();                                              \
    }                                                       \
  } while (0)

// One seed file: the optional leading byte (0..255; -1 for none), then the bytes. A scratch
// input for the fuzzer, not a file that matters, so it is written in place.
inline void fuzz_write_seed(const std::string& folder, const std::string& name, const void* bytes, size_t size,
                            int first_byte = -1) {
  FILE* f = fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return;
  if (first_byte >= 0) fputc(first_byte, f);
  fwrite(bytes, 1, size, f);
  fclose(f);
}
inline void fuzz_write_seed(const std::string& folder, const std::string& name, const std::string& bytes) {
  fuzz_write_seed(folder, name, bytes.data(), bytes.size());
}

// For LLVMFuzzerInitialize: with QF_FUZZ_WRITE_SEEDS set, writes the target's seeds into that
// folder and ends the program; otherwise returns.
inline void fuzz_write_seeds_if_asked(void (*write_seeds)(const std::string& folder)) {
  if (const char* folder = getenv("QF_FUZZ_WRITE_SEEDS")) {
    write_seeds(folder);
    exit(0);
  }
}

inline void fuzz_put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t fuzz_get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Removes every plain file of a folder (what an input's run left there).
inline void fuzz_empty_folder(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name != "." && name != "..") unlink((folder + "/" + name).c_str());
  }
  closedir(d);
}

// A folder of the process's own for the files an input becomes, made once and removed at exit:
// in /dev/shm where it exists, since the readers under test go through the disk for every input.
// Subfolders the target makes must be empty at exit.
inline const char* fuzz_scratch_path() {
  static char path[64] = "";
  if (!path[0]) {
    struct stat info;
    snprintf(path, sizeof(path), "%s/qf_fuzz_XXXXXX",
             (stat("/dev/shm", &info) == 0 && S_ISDIR(info.st_mode)) ? "/dev/shm" : "/tmp");
    if (!mkdtemp(path)) {
      perror("mkdtemp");
      exit(1);
    }
    atexit([] {
      fuzz_empty_folder(path);
      rmdir(path);
    });
  }
  return path;
}
inline std::string fuzz_scratch_dir() { return fuzz_scratch_path(); }

// Writes bytes as a scratch file (not a file that matters: written in place) and returns its path.
inline std::string fuzz_scratch_file(const std::string& name, const void* bytes, size_t size) {
  const std::string path = fuzz_scratch_dir() + "/" + name;
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) {
    perror(path.c_str());
    exit(1);
  }
  if (size) fwrite(bytes, 1, size, f);
  fclose(f);
  return path;
}

// The bytes of a file, and whether it could be read.
inline bool fuzz_read_file(const std::string& path, std::string* bytes) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  bytes->clear();
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0) bytes->append(buffer, n);
  fclose(f);
  return true;
}
