// snes/msu1.cpp
//
// MSU-1 data port and audio tracks. One file-scope device: the base path (data file "%s.msu",
// tracks "%s-%u.pcm") comes from OSTRAVEIL_MSU1, from the ROM path in automatic mode, or from
// the pack in a folder (the track prefix with the most tracks). Missing files are normal: the
// data port reads 0 and a missing track sets its status bit and never plays.
//
// Tracks are 44,100 Hz stereo 16-bit little-endian PCM, optionally after an 8-byte header
// ("MSU1" and the loop point in frames). The mixer resamples by linear interpolation; a carry
// of the last source frames joins one output block to the next without a click.
#include "snes/msu1.h"

#include <strings.h>
#include <sys/types.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/audio_lock.h"
#include "host/util.h"
#include "platform/env_switch.h"
#include "snes/snes_hooks.h"


namespace {

struct Msu1Frame {
  int16_t left;
  int16_t right;
};

struct Msu1State {
  bool enabled;
  bool base_from_rom;
  bool base_known;
  std::string base;
  FILE* track;
  uint64_t track_bytes;   // size of the open track file
  uint32_t loop_point;    // frames after the data offset, as the header gave it
  uint64_t loop_offset;   // byte position the repeat seeks to, always inside the file
  uint32_t data_offset;   // 8 with the header, else 0
  bool playing;
  bool repeat;
  bool track_missing;
  uint8_t volume;
  bool data_tried;
  FILE* data;
  uint32_t data_seek;
  uint8_t track_low;
};

constexpr int kMsu1MaxCarry = 8;
constexpr int kMsu1MaxPrefixes = 16;

}  // namespace

static Msu1State s_msu;
static double s_mix_position;  // fractional read position in source frames
static Msu1Frame* s_mix_work;
static int s_mix_work_capacity;
static Msu1Frame s_mix_carry[kMsu1MaxCarry];
static int s_mix_carry_count;
static Msu1TrackResolver s_resolver;
static void* s_resolver_context;
// The ROM path the host gave, kept across msu1_init: registering a game again (a content
// variant does) clears the device, but the player's ROM and so an automatic base stay the same.
static std::string s_rom_path;

static bool is_auto_value(const char* value) {
  static const char* const kAuto[] = {"1", "true", "on", "auto"};
  for (const char* word : kAuto) {
    if (strcasecmp(value, word) == 0) return true;
  }
  return false;
}

static bool ends_with_pcm(const std::string& name) {
  if (name.size() < 4) return false;
  const char* ext = name.c_str() + name.size() - 4;
  return strcasecmp(ext, ".pcm") == 0;
}

// Track files are "<prefix>-<digits>.pcm"; returns false for any other name.
static bool track_prefix(const std::string& name, std::string* prefix) {
  if (name.size() <= 6 || !ends_with_pcm(name)) return false;
  size_t i = name.size() - 4;  // the dot
  if (!isdigit(static_cast<unsigned char>(name[i - 1]))) return false;
  while (i > 0 && isdigit(static_cast<unsigned char>(name[i - 1]))) i--;
  if (i == 0 || name[i - 1] != '-') return false;
  *prefix = name.substr(0, i - 1);
  return true;
}

// A folder given as the base: pick the track prefix with the most tracks in it. Names are taken
// in sorted order so that a tie always goes the same way.
static std::string detect_pack_base(std::string dir) {
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir.empty() ? "/" : dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    std::error_code type_ec;
    if (it->is_directory(type_ec)) continue;
    names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());

  std::string prefixes[kMsu1MaxPrefixes];
  int counts[kMsu1MaxPrefixes] = {};
  int used = 0;
  for (const std::string& name : names) {
    std::string prefix;
    if (!track_prefix(name, &prefix)) continue;
    int slot = 0;
    while (slot < used && prefixes[slot] != prefix) slot++;
    if (slot == used) {
      if (used == kMsu1MaxPrefixes) continue;
      prefixes[used++] = prefix;
    }
    counts[slot]++;
  }
  int best = -1;
  for (int i = 0; i < used; i++) {
    if (best < 0 || counts[i] > counts[best]) best = i;
  }
  if (best < 0) return dir;
  std::string base = dir + "/" + prefixes[best];
  if (base.size() > kMsu1BaseMax) {
    fprintf(stderr, "[MSU-1] pack base %s is longer than %zu characters; using the folder\n",
            base.c_str(), kMsu1BaseMax);
    return dir;
  }
  printf("[MSU-1] pack base auto-detected: %s (%d tracks)\n", base.c_str(), counts[best]);
  return base;
}

static void take_base_from_rom_path();

static void msu1_closeFiles() {
  if (s_msu.track) fclose(s_msu.track);
  if (s_msu.data) fclose(s_msu.data);
  s_msu.track = nullptr;
  s_msu.data = nullptr;
}

bool msu1_init() {
  RtlApuLock();
  msu1_closeFiles();
  s_msu = Msu1State{};
  s_msu.volume = 255;
  s_mix_position = 0;
  s_mix_carry_count = 0;

  const char* value = env_text("OSTRAVEIL_MSU1");
  if (value && *value) {
    if (is_auto_value(value)) {
      s_msu.enabled = true;
      s_msu.base_from_rom = true;
    } else if (strlen(value) > kMsu1BaseMax) {
      // A cut-off path would name some other file; better no MSU-1 than the wrong files.
      fprintf(stderr, "[MSU-1] base path longer than %zu characters; MSU-1 stays off\n",
              kMsu1BaseMax);
    } else {
      s_msu.enabled = true;
      s_msu.base = value;
      std::error_code ec;
      if (std::filesystem::is_directory(s_msu.base, ec)) s_msu.base = detect_pack_base(s_msu.base);
      s_msu.base_known = true;
    }
  }
  take_base_from_rom_path();
  if (s_msu.enabled) {
    printf("[MSU-1] enabled: base='%s'\n",
           s_msu.base_known ? s_msu.base.c_str() : "(awaiting ROM path)");
    fflush(stdout);
  }
  const bool enabled = s_msu.enabled;
  RtlApuUnlock();
  return enabled;
}

// In automatic mode with no base yet: the base is the ROM path without its extension. The
// caller holds the audio lock.
static void take_base_from_rom_path() {
  if (!s_msu.enabled || !s_msu.base_from_rom || s_msu.base_known || s_rom_path.empty()) return;
  std::string base = s_rom_path;
  const size_t dot = base.rfind('.');
  const size_t sep = base.find_last_of("/\\");
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) base.resize(dot);
  if (base.size() > kMsu1BaseMax) {
    fprintf(stderr, "[MSU-1] ROM path longer than %zu characters; MSU-1 stays unmapped\n",
            kMsu1BaseMax);
  } else {
    s_msu.base = base;
    s_msu.base_known = true;
  }
}

void msu1_set_rom_path(const char* path) {
  if (!path || !*path) return;
  RtlApuLock();
  // The first base stays: a later path does not replace the one the base came from.
  if (!(s_msu.base_from_rom && s_msu.base_known)) s_rom_path = path;
  take_base_from_rom_path();
  RtlApuUnlock();
}

void msu1_forget_rom_path_for_tests() {
  RtlApuLock();
  s_rom_path.clear();
  RtlApuUnlock();
}

bool msu1_enabled() { return s_msu.enabled && s_msu.base_known; }

void msu1_set_track_resolver(Msu1TrackResolver fn, void* context) {
  RtlApuLock();
  s_resolver = fn;
  s_resolver_context = context;
  RtlApuUnlock();
}

// ---------------------------------------------------------------------------------------------
// Data file

// A missing file is no error (the port reads 0, the track is missing); one that is there but is
// no regular file (a pipe would hold the emulation thread, and the audio lock with it, for ever)
// is refused before it is opened, and said.
static FILE* open_msu_file(const std::string& path, const char* what) {
  char why[kFileRefusalCapacity];
  FILE* file = OpenRegularFile(path.c_str(), why, sizeof(why));
  if (!file && strcmp(why, "missing") != 0) fprintf(stderr, "[MSU-1] %s %s not opened: %s\n", what, path.c_str(), why);
  return file;
}

static FILE* msu1_dataFile() {
  if (!s_msu.data_tried) {
    s_msu.data_tried = true;
    s_msu.data = open_msu_file(s_msu.base + ".msu", "data file");
  }
  return s_msu.data;
}

// ---------------------------------------------------------------------------------------------
// Tracks

static uint64_t file_size(FILE* f) {
  const off_t here = ftello(f);
  if (fseeko(f, 0, SEEK_END) != 0) return 0;
  const off_t end = ftello(f);
  fseeko(f, here, SEEK_SET);
  return end > 0 ? static_cast<uint64_t>(end) : 0;
}

static bool msu1_trackPath(uint16_t track, std::string* path) {
  if (s_resolver) {
    char out[kMsu1TrackPathCapacity];
    out[0] = '\0';
    if (!s_resolver(s_resolver_context, s_msu.base.c_str(), track, out, sizeof(out))) return false;
    if (!memchr(out, '\0', sizeof(out)) || !out[0]) return false;
    *path = out;
    return true;
  }
  *path = s_msu.base + "-" + std::to_string(track) + ".pcm";
  return true;
}

static void msu1_startTrack(uint16_t track) {
  if (s_msu.track) fclose(s_msu.track);
  s_msu.track = nullptr;
  s_msu.playing = false;
  s_msu.track_missing = false;
  s_mix_position = 0;
  s_mix_carry_count = 0;

  std::string path;
  FILE* f = msu1_trackPath(track, &path) ? open_msu_file(path, "track") : nullptr;
  if (!f) {
    s_msu.track_missing = true;
    return;
  }
  uint8_t header[8];
  s_msu.data_offset = 0;
  s_msu.loop_point = 0;
  if (fread(header, 1, 8, f) == 8 && memcmp(header, "MSU1", 4) == 0) {
    s_msu.data_offset = 8;
    s_msu.loop_point = static_cast<uint32_t>(header[4] | header[5] << 8 | header[6] << 16) |
                       static_cast<uint32_t>(header[7]) << 24;
  } else {
    rewind(f);
  }
  s_msu.track = f;
  s_msu.track_bytes = file_size(f);

  // The loop point is outside input: 4 x loop point can pass the end of the file (or 32 bits).
  // A loop point beyond the last frame loops the whole track instead of seeking past its end.
  const uint64_t frames =
      s_msu.track_bytes > s_msu.data_offset ? (s_msu.track_bytes - s_msu.data_offset) / 4 : 0;
  s_msu.loop_offset = s_msu.data_offset;
  if (s_msu.loop_point < frames) {
    s_msu.loop_offset += 4 * static_cast<uint64_t>(s_msu.loop_point);
  } else if (s_msu.loop_point != 0) {
    fprintf(stderr,
            "[MSU-1] track %u: loop point %u is past its end (%llu frames); looping to the "
            "start\n",
            track, s_msu.loop_point, static_cast<unsigned long long>(frames));
  }
}

// ---------------------------------------------------------------------------------------------
// Registers

uint8_t msu1_read(uint16_t addr) {
  if (!msu1_enabled()) return 0;
  static const char kIdent[] = "S-MSU1";
  uint8_t value = 0;
  RtlApuLock();
  switch (addr & 7) {
    case 0:
      value = static_cast<uint8_t>(1 | s_msu.track_missing << 3 | s_msu.playing << 4 |
                                   s_msu.repeat << 5);
      break;
    case 1: {
      FILE* f = msu1_dataFile();
      const int c = f ? fgetc(f) : EOF;
      value = c == EOF ? 0 : static_cast<uint8_t>(c);
      break;
    }
    default: value = static_cast<uint8_t>(kIdent[(addr & 7) - 2]); break;
  }
  RtlApuUnlock();
  return value;
}

void msu1_write(uint16_t addr, uint8_t value) {
  if (!msu1_enabled()) return;
  RtlApuLock();
  switch (addr & 7) {
    case 0:
    case 1:
    case 2: {
      const int shift = 8 * (addr & 3);
      s_msu.data_seek =
          (s_msu.data_seek & ~(0xFFu << shift)) | static_cast<uint32_t>(value) << shift;
      break;
    }
    case 3: {
      s_msu.data_seek = (s_msu.data_seek & 0x00FFFFFFu) | static_cast<uint32_t>(value) << 24;
      if (FILE* f = msu1_dataFile()) fseeko(f, static_cast<off_t>(s_msu.data_seek), SEEK_SET);
      break;
    }
    case 4: s_msu.track_low = value; break;
    case 5: msu1_startTrack(static_cast<uint16_t>(value << 8 | s_msu.track_low)); break;
    case 6: s_msu.volume = value; break;
    case 7:
      s_msu.repeat = (value & 2) != 0;
      s_msu.playing = (value & 1) && s_msu.track && !s_msu.track_missing;
      break;
  }
  RtlApuUnlock();
}

// ---------------------------------------------------------------------------------------------
// Mixer

static size_t read_frames(FILE* f, Msu1Frame* out, size_t count) {
  uint8_t bytes[4 * 256];
  size_t done = 0;
  while (done < count) {
    const size_t want = std::min<size_t>(count - done, 256);
    const size_t got = fread(bytes, 4, want, f);
    for (size_t i = 0; i < got; i++) {
      const uint8_t* b = bytes + 4 * i;
      out[done + i].left = static_cast<int16_t>(b[0] | b[1] << 8);
      out[done + i].right = static_cast<int16_t>(b[2] | b[3] << 8);
    }
    done += got;
    if (got < want) break;
  }
  return done;
}

static bool msu1_growWork(int frames) {
  if (frames <= s_mix_work_capacity) return true;
  void* grown = realloc(s_mix_work, static_cast<size_t>(frames) * sizeof(Msu1Frame));
  if (!grown) return false;
  s_mix_work = static_cast<Msu1Frame*>(grown);
  s_mix_work_capacity = frames;
  return true;
}

// Fills work[from, n) from the track; on a short read with repeat, goes back to the loop point
// once. Missing frames become silence and stop the track.
static void msu1_fillFromTrack(int from, int n) {
  size_t got = read_frames(s_msu.track, s_mix_work + from, static_cast<size_t>(n - from));
  if (from + static_cast<int>(got) < n && s_msu.repeat &&
      fseeko(s_msu.track, static_cast<off_t>(s_msu.loop_offset), SEEK_SET) == 0) {
    const int at = from + static_cast<int>(got);
    got += read_frames(s_msu.track, s_mix_work + at, static_cast<size_t>(n - at));
  }
  if (from + static_cast<int>(got) < n) {
    s_msu.playing = false;
    memset(s_mix_work + from + got, 0, (n - from - got) * sizeof(Msu1Frame));
  }
}

static inline int16_t saturate16(int v) {
  return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

void msu1_mixAtRate(int16_t* frames, int count, double output_rate) {
  if (!msu1_enabled() || !s_msu.playing || !s_msu.track || count <= 0) return;
  const double step = output_rate < 1.0 ? 1.0 : kMsu1TrackRate / output_rate;
  const double last = (count - 1) * step + s_mix_position;
  const int n = std::max(2, static_cast<int>(std::floor(last)) + 2);
  if (!msu1_growWork(n)) return;

  // Source frames: what the previous block left over, then the file.
  const int carried = std::min(s_mix_carry_count, n);
  memcpy(s_mix_work, s_mix_carry, carried * sizeof(Msu1Frame));
  const int carry_left = s_mix_carry_count - carried;  // only for blocks shorter than the carry
  if (carried < n) msu1_fillFromTrack(carried, n);

  const int volume = s_msu.volume;
  if (volume > 0) {
    for (int i = 0; i < count; i++) {
      const double p = i * step + s_mix_position;
      const int h = std::min(static_cast<int>(std::floor(p)), n - 1);
      const int h1 = std::min(h + 1, n - 1);
      const double f = p - std::floor(p);
      const Msu1Frame& a = s_mix_work[h];
      const Msu1Frame& b = s_mix_work[h1];
      const int l = static_cast<int>(a.left + (b.left - a.left) * f);
      const int r = static_cast<int>(a.right + (b.right - a.right) * f);
      frames[2 * i] = saturate16(frames[2 * i] + volume * l / 255);
      frames[2 * i + 1] = saturate16(frames[2 * i + 1] + volume * r / 255);
    }
  }

  const double end = count * step + s_mix_position;
  const int consumed = std::min(n, static_cast<int>(std::floor(end)));
  s_mix_position = end - consumed;
  // Unconsumed source frames, then any carry this block was too short to reach, stay ahead of
  // the file position for the next block.
  Msu1Frame next[kMsu1MaxCarry];
  int kept = 0;
  for (int i = consumed; i < n && kept < kMsu1MaxCarry; i++) next[kept++] = s_mix_work[i];
  for (int i = 0; i < carry_left && kept < kMsu1MaxCarry; i++) {
    next[kept++] = s_mix_carry[carried + i];
  }
  memcpy(s_mix_carry, next, kept * sizeof(Msu1Frame));
  s_mix_carry_count = kept;
}

void msu1_mix(int16_t* frames, int count) {
  msu1_mixAtRate(frames, count, snes_audio_output_rate());
}
