// host/rom_image_verify.cpp
//
// The single-value checks read the file through the same capped, non-blocking ROM reader as the
// identity check, and say what they expected and what they got, so that a player can compare the
// digest with the one a dump list gives.
#include "host/rom_image_verify.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/crc32.h"
#include "host/hex_text.h"
#include "host/rom_identity.h"
#include "host/sha256.h"
#include "host/util.h"
#include "platform/message_box.h"
#include "snes/snes_other.h"

bool rom_image_load(const char* path, RomImage* image) {
  // Zeroed first, so that after a failure the buffer is null and rom_image_free does no harm.
  memset(image, 0, sizeof(*image));
  // This descriptor serves just to report a file that can't be opened; the reader below opens the
  // path again itself. O_NONBLOCK keeps a named pipe without a writer from stalling the open.
  int probe = path ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
  if (probe < 0) {
    fprintf(stderr, "[Launcher] Cannot open '%s'\n", path ? path : "(null)");
    return false;
  }
  close(probe);
  size_t size = 0;
  uint8_t* data = snes_rom_read_file(path, &size);
  if (!data || size == 0) {
    // Covers both cases: free accepts null, and an empty file may still have come with a buffer.
    free(data);
    return false;
  }
  image->buffer = data;
  image->data = data;
  image->size = size;
  // Moves data past the copier header, for example in a file of 1049088 bytes (1 MiB plus 512).
  // buffer stays at the start of the allocation because free needs that address.
  if (size % 1024 == 512) {
    image->data += 512;
    image->size -= 512;
  }
  return true;
}

void rom_image_free(RomImage* image) {
  free(image->buffer);
  memset(image, 0, sizeof(*image));
}

static void report_mismatch(const char* text) {
  fprintf(stderr, "[Launcher] %s\n", text);
  platform_show_warning_box("Wrong ROM", text);
}

bool ostraveil_rom_verify_crc32(const char* path, uint32_t expected) {
  // Zero stands for "no check", so the file isn't even opened and may be missing.
  if (expected == 0) return true;
  RomImage image;
  if (!rom_image_load(path, &image)) return false;
  uint32_t got = crc32_compute(image.data, image.size);
  // The digest is already a local value, so the image is released once here for both outcomes.
  rom_image_free(&image);
  if (got == expected) return true;
  char text[256];
  snprintf(text, sizeof(text),
           "ROM CRC32 mismatch.\n\nExpected: %08X\nGot:      %08X\n\nPlease select the correct ROM file.", expected, got);
  report_mismatch(text);
  return false;
}

bool ostraveil_rom_verify_sha256(const char* path, const uint8_t* expected) {
  if (!expected) return true;
  RomImage image;
  if (!rom_image_load(path, &image)) return false;
  uint8_t got[kSha256DigestSize];
  sha256_compute(image.data, image.size, got);
  rom_image_free(&image);
  if (memcmp(got, expected, sizeof(got)) == 0) return true;
  char want_hex[65], got_hex[65];
  // expected must point to 32 bytes; each becomes 64 digits plus a NUL.
  hex_from_bytes(expected, 32, want_hex);
  hex_from_bytes(got, 32, got_hex);
  char text[320];
  snprintf(text, sizeof(text), "ROM SHA-256 mismatch.\n\nExpected:\n%s\n\nGot:\n%s\n\nPlease select the correct ROM file.",
           want_hex, got_hex);
  report_mismatch(text);
  return false;
}

int ostraveil_rom_match_sha256(const char* path, const uint8_t (*values)[32], int count) {
  RomImage image;
  if (!rom_image_load(path, &image)) return -1;
  uint8_t got[kSha256DigestSize];
  sha256_compute(image.data, image.size, got);
  rom_image_free(&image);
  // A null table is treated like one without a match: the digest is still printed and the result
  // is -1.
  for (int i = 0; values && i < count; i++)
    if (memcmp(values[i], got, sizeof(got)) == 0) return i;
  char hex[65];
  hex_from_bytes(got, 32, hex);
  fprintf(stderr, "[Launcher] ROM SHA-256 %s matches no known hash.\n", hex);
  return -1;
}

// ---- Loading ----

bool ostraveil_rom_read_for_loading(const char* path, uint8_t** data, size_t* size, char* reason,
                                    size_t reason_size, bool quiet) {
  *data = nullptr;
  *size = 0;
  if (reason && reason_size) reason[0] = 0;
  // The reason is collected here first, so the branches need not care whether the caller gave a
  // buffer.
  char why[256] = "";
  struct stat info;
  if (!path || !path[0] || stat(path, &info) != 0) {
    // errno means something only if stat was called; a null or empty path skips it and counts as
    // missing.
    const int error = path && path[0] ? errno : ENOENT;
    // ENOTDIR means a part of the path that should be a folder is a file, so the ROM can't exist
    // there either.
    if (error == ENOENT || error == ENOTDIR)
      snprintf(why, sizeof(why), "missing");
    else
      snprintf(why, sizeof(why), "unreadable (%s)", strerror(error));
  } else if (!S_ISREG(info.st_mode)) {
    // Folders, pipes and devices are turned away before anything is opened.
    snprintf(why, sizeof(why), "%s", FileKindText(info.st_mode));
  } else {
    // Opened once by hand for the reason a refused open gives; the read itself never blocks.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      snprintf(why, sizeof(why), "unreadable (%s)", strerror(errno));
    } else {
      close(fd);
      uint8_t* bytes = nullptr;
      size_t length = 0;
      // The path is opened afresh and may have changed since stat, so the outcome of this read
      // decides. The cap also bounds the length before it is narrowed to int for the loader's
      // check.
      const FileReadResult read = ReadFileIfPresent(path, &bytes, &length, size_t(kSnesMaxRomSize));
      if (read == kFileTooLarge) {
        // The size shown comes from the earlier stat, since the refused read delivered no bytes.
        snprintf(why, sizeof(why), "too large (%lld bytes; no cartridge holds more than %d MiB of ROM)",
                 static_cast<long long>(info.st_size), kSnesMaxCartridgeRom >> 20);
      } else if (read != kFileRead) {
        snprintf(why, sizeof(why), "unreadable (it could not be read whole)");
      } else if (!snes_checkRomImage(bytes, static_cast<int>(length), !quiet)) {
        snprintf(why, sizeof(why), "%s", snes_romRefusal());
        // *data is still null, so the caller has nothing to free; the buffer changes hands in the
        // success branch alone.
        free(bytes);
      } else {
        *data = bytes;
        *size = length;
        return true;
      }
    }
  }
  // Each failed branch ends up here, and a reason too long for the caller's buffer is cut.
  if (reason && reason_size) snprintf(reason, reason_size, "%s", why);
  return false;
}

bool ostraveil_rom_would_load(const char* path, char* reason, size_t reason_size) {
  uint8_t* data = nullptr;
  size_t size = 0;
  // Passing quiet as true keeps the loader's own line off the console, so a list of files can be
  // tested without output.
  if (!ostraveil_rom_read_for_loading(path, &data, &size, reason, reason_size, true)) return false;
  free(data);
  return true;
}

bool ostraveil_rom_loadable(const char* path) { return ostraveil_rom_would_load(path, nullptr, 0); }

void ostraveil_rom_report_refusal(const char* window_title, const char* path, const char* reason, const char* hint) {
  const char* file = path && path[0] ? path : "(no file)";
  const char* why = reason && reason[0] ? reason : "refused";
  const bool hinted = hint && hint[0];
  // The line break after the hint is printed only with a hint, so that no blank line trails the
  // message.
  fprintf(stderr, "Error: unable to load rom\n[rom] %s: %s\n%s%s", file, why, hinted ? hint : "", hinted ? "\n" : "");
  char text[1600];
  // Very long paths or hints are cut to the box's 1600 bytes, while the console line above shows
  // them whole.
  snprintf(text, sizeof(text), "unable to load rom\n\n%s\n%s%s%s", file, why, hinted ? "\n\n" : "", hinted ? hint : "");
  platform_show_error_box(window_title, text);
}
