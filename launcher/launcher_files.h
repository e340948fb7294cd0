// launcher/launcher_files.h
//
// The launcher's memory between runs, and the file helpers its modules share. The chosen game
// file is remembered in a one-line sidecar file (rom.cfg; disc consoles also disc.cfg and
// bios.cfg), kept both in the working directory and beside the executable, so that a launcher
// started from elsewhere still finds it. At start-up the model falls back to these files when the
// host gives no usable ROM; when the window closes, the commit hands the edited settings back to
// the host and remembers a verified cartridge ROM.
//
// Every file is read without blocking and only when it is a regular file, so a pipe or a device
// under a sidecar's or a ROM's name never stalls the launcher; files are written through the
// publish helper, and one that exists but cannot be read is never replaced.
#pragma once
#include <cstddef>
#include <cstdint>

struct LauncherModel;
struct LauncherSettings;

// The largest file the launcher reads whole: the largest cartridge image of any console profile
// (512 MiB) plus a 512-byte copier header.
constexpr uint64_t kLauncherFileMaxBytes = (uint64_t(512) << 20) + 512;

// Paths a sidecar may name, and the first line read from one.
constexpr size_t kSidecarPathMax = 1099;
constexpr size_t kSidecarLineMax = 1023;

enum LauncherReadResult {
  kLauncherReadOk = 0,
  kLauncherReadMissing,     // nothing under the name
  kLauncherReadCannotOpen,  // something is there but does not open (permissions, a loop)
  kLauncherReadNotRegular,  // a folder, a pipe, a device
  kLauncherReadTooLarge,    // larger than kLauncherFileMaxBytes
  kLauncherReadFailed,      // an I/O error, memory, or a file that changed size while read
};

// Opens path for reading without blocking and, when it is a regular file of at most
// kLauncherFileMaxBytes, reads it whole into a new buffer with one spare byte (the caller frees
// it; an empty file gives a 1-byte buffer and size 0). With out null only the checks run.
// file_size (when given) receives the size fstat reports for a regular file, else -1.
LauncherReadResult lm_read_file(const char* path, uint8_t** out, size_t* out_size, int64_t* file_size);

// The same, as a yes or no: false when the file cannot be opened, is not a regular file, is too
// large or cannot be read whole.
bool lm_read_whole_file(const char* path, uint8_t** out, size_t* out_size);

// The path names a regular file that opens for reading.
bool lm_file_opens(const char* path);

// Copies source over target in 8,192-byte blocks through the publish helper, so a short read or
// write leaves the old target whole. Nothing happens when the source cannot be opened. True when
// the target now holds the source's bytes. Copying a file onto itself leaves it as it was.
bool lm_copy_file(const char* source, const char* target);

// Copies at most size - 1 characters of text (null counts as empty) and terminates.
void safe_copy(char* dst, size_t size, const char* text);

// The running executable's folder, without its last separator; false when unknown.
bool lm_exe_dir(char* out, size_t size);
// Test seam: answer lm_exe_dir as if the executable were at path (null: the real one again).
void lm_set_exe_path_for_tests(const char* path);

// The absolute, normalised form of path; false when it is empty or does not fit in size bytes.
bool lm_absolute_path(const char* path, char* out, size_t size);

// A sidecar name is used as a path when it holds '/' or '\', or its second character is ':'.
bool lm_sidecar_name_is_path(const char* name);

// The file-name parts (after the last '/' or '\') of two non-empty names are equal, ASCII case
// ignored.
int lm_same_cache_name(const char* a, const char* b);

// "%s" of the name when it is a path or dir is null or empty, else "%s/%s"; non-zero when the
// result is non-empty, fits in size bytes and is at most kSidecarPathMax characters.
int lm_cache_candidate_path(const char* dir, const char* name, char* out, size_t size);

// The path remembered by sidecar `name`: first in the working directory, then beside the
// executable; the first line must be non-empty, at most kSidecarLineMax characters (a longer
// line is skipped, never cut) and name a file that opens. Non-zero with the path in out.
int lm_try_cached_rom_name(const char* name, char* out, size_t out_size);

// Writes "%s\n" of value to name inside dir (the name alone when it is a path or there is no
// dir), or removes that file when value is empty. An existing target that cannot be read, and a
// path longer than kSidecarPathMax, are left alone.
void lm_write_sidecar_in_dir(const char* dir, const char* name, const char* value);
// Whether a path survives a sidecar's one line: false for one holding a line break (CR or LF),
// which no sidecar is written with.
bool lm_path_fits_sidecar(const char* path);

// Copies the working settings over settings (when given), then remembers the cartridge ROM.
void launcher_model_commit(LauncherModel* model, LauncherSettings* settings);

// Writes the ROM sidecar (working directory and beside the executable) for a cartridge game
// whose ROM qualifies: verified when the descriptor gives an identity, else any file the
// console can load (launcher_model_rom_playable); never a path with a line break.
void lm_persist_cart_rom(LauncherModel* model);

// Disc consoles: writes rom.cfg, disc.cfg and bios.cfg and calls the descriptor's persistence
// hooks.
void lm_persist_setup_sidecars(LauncherModel* model);
