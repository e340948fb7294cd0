// launcher/launcher_rom.cpp
//
// The verdict procedure for cartridge media. The identity lists the descriptor provides
// (expected CRC-32, SHA-256 rows, SHA-1 texts) decide first: when every provided kind matches,
// the file is verified. Otherwise the catalog of known dumps says what it is: the dump the build
// wants under another digest, another known dump, or nothing known, in which case the host's
// describe hook may still read its internal header for the message. Files are read only as
// regular files of bounded size (a folder or a pipe never blocks, a huge file is never
// allocated), and a path that does not fit rom_path is refused rather than cut, because a cut
// path names another file.
#include "launcher/launcher_rom.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/crc32.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/sha1.h"
#include "launcher/sha256.h"

// Turns a chosen path into digests, a verdict and a message stored in the model, which the query
// functions at the end only read. launcher_model_set_rom drives the work: it deals with SBI files
// and overlong paths, clears the previous file's results, reads the new file and hands a
// cartridge's bytes to judge_image. Only then does it update the disc set, the disc identity and
// the patch offer, which build on those results. Within judge_image the digests come first,
// because the revision match, the verdict and the message each need the step before.
static constexpr size_t kRequirementMax = 640;  // 639 characters and the NUL

// Null and empty both count as absent, which lets the optional strings of the descriptor and its
// rows be tested in one way.
static bool has_text(const char* s) { return s && s[0]; }

static const char* media_word(const LauncherModel* model) {
  return has_text(model->media_word) ? model->media_word : "ROM";
}

static const char* game_name_or(const LauncherModel* model, const char* fallback) {
  return has_text(model->game_name) ? model->game_name : fallback;
}

// Appends formatted text while there is room; the buffer stays terminated.
__attribute__((format(printf, 3, 4))) static void append(char* buf, size_t size, const char* format, ...) {
  // strnlen keeps the search inside the buffer. With a size of 8 and 7 characters present, 7 + 1
  // >= 8 leaves room for the NUL only, so nothing is added; a text that fits in part is cut by
  // vsnprintf.
  size_t used = strnlen(buf, size);
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  vsnprintf(buf + used, size - used, format, args);
  va_end(args);
}

// Writes two digits per byte, high half first (0xAF gives "af"), and a NUL, so out needs 2 *
// length + 1 bytes: 65 for a SHA-256.
static void hex_lower(const uint8_t* bytes, size_t length, char* out) {
  static const char kDigits[] = "0123456789abcdef";
  for (size_t i = 0; i < length; i++) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  out[2 * length] = 0;
}

// A list counts only with both a pointer and a count above zero. judge_image makes the same tests
// kind by kind, and the two must agree, or a build would be said to have a fingerprint that the
// verdict ignores.
static bool has_identity_list(const LauncherModel* model) {
  return model->descriptor.has_expected_crc32 ||
         (model->descriptor.expected_sha256 && model->expected_sha256_count > 0) ||
         (model->descriptor.expected_sha1 && model->expected_sha1_count > 0);
}

// Looks at the flag alone, so an expected row without any digest text still makes this true.
static bool any_expected_row(const LauncherModel* model) {
  if (!model->descriptor.revisions) return false;
  for (int i = 0; i < model->revision_count; i++)
    if (model->descriptor.revisions[i].expected) return true;
  return false;
}

bool launcher_model_rom_has_fingerprint(const LauncherModel* model) {
  return model && (has_identity_list(model) || any_expected_row(model));
}

// A row matches when it has at least one digest text and every one it has equals the file's.
static bool revision_matches(const VexlinLauncherCRevision& row, const LauncherModel* model) {
  // Pairs each digest text of the row with the file's own, which judge_image must already have
  // written to the model. Letter case is ignored because a row may hold its hex in either case,
  // while the model mixes lowercase SHA-256 with uppercase CRC32.
  const char* pairs[3][2] = {{row.sha256_hex, model->rom_sha256_hex},
                             {row.sha1_hex, model->rom_sha1_hex},
                             {row.crc32_hex, model->rom_crc32_hex}};
  bool any = false;
  for (auto& pair : pairs) {
    if (!has_text(pair[0])) continue;
    any = true;
    if (strcasecmp(pair[0], pair[1]) != 0) return false;
  }
  // Still false when the row had no digest text; otherwise such a row would match every file.
  return any;
}

// Writes what the build needs as a phrase that fits after "needs", or leaves the buffer empty when
// nothing is known. Expected revision rows are preferred because they carry names; two of them
// read like "A (SHA-256 ...) or B (CRC32 ...)". Each row quotes one digest, the strongest it has,
// to keep the text short.
void launcher_model_rom_requirement(const LauncherModel* model, char* buf, size_t size) {
  if (!buf || size == 0) return;
  buf[0] = 0;
  if (!model) return;
  bool named = false;
  for (int i = 0; model->descriptor.revisions && i < model->revision_count; i++) {
    const VexlinLauncherCRevision& row = model->descriptor.revisions[i];
    if (!row.expected) continue;
    if (named) append(buf, size, " or ");
    named = true;
    append(buf, size, "%s", has_text(row.name) ? row.name : "the supported ROM");
    if (has_text(row.sha256_hex))
      append(buf, size, " (SHA-256 %s)", row.sha256_hex);
    else if (has_text(row.sha1_hex))
      append(buf, size, " (SHA-1 %s)", row.sha1_hex);
    else if (has_text(row.crc32_hex))
      append(buf, size, " (CRC32 %s)", row.crc32_hex);
  }
  // The bare digest lists are the fallback for a build whose rows name no expected dump.
  if (named) return;
  // Quotes the first entry only, even when the list accepts several files.
  if (model->descriptor.expected_sha256 && model->expected_sha256_count > 0) {
    char hex[65];
    hex_lower(model->descriptor.expected_sha256[0], 32, hex);
    append(buf, size, "the ROM it was built from (SHA-256 %s)", hex);
  } else if (model->descriptor.expected_sha1 && model->expected_sha1_count > 0 && model->descriptor.expected_sha1[0]) {
    append(buf, size, "the ROM it was built from (SHA-1 %s)", model->descriptor.expected_sha1[0]);
  } else if (model->descriptor.has_expected_crc32) {
    // Padded to eight digits, so 0x1234 appears as 00001234, the same form as the CRC32 text
    // judge_image stores.
    append(buf, size, "the ROM it was built from (CRC32 %08X)", model->descriptor.expected_crc32);
  }
}

// Recognizes an archive by its first bytes, whatever its extension, and returns the name used in
// the message, or null. ZIP has three openings after "PK": 3 4 for an ordinary archive, 5 6 for an
// empty one and 7 8 for a split one.
static const char* archive_kind(const uint8_t* data, size_t size) {
  if (size >= 4 && data[0] == 'P' && data[1] == 'K' &&
      ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6) || (data[2] == 7 && data[3] == 8)))
    return "ZIP";
  if (size >= 2 && data[0] == 0x1F && data[1] == 0x8B) return "gzip";
  // The two signatures below are six bytes long, so a shorter file must leave before memcmp reads
  // them.
  if (size < 6) return nullptr;
  static const uint8_t k7z[6] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (memcmp(data, k7z, 6) == 0) return "7-Zip";
  if (memcmp(data, "Rar!\x1A\x07", 6) == 0) return "RAR";
  return nullptr;
}

static bool ends_with_sbi(const char* path) {
  size_t n = strlen(path);
  // The length test keeps the pointer from falling before the start of a path shorter than four
  // characters.
  return n >= 4 && strcasecmp(path + n - 4, ".sbi") == 0;
}

// The host's warning about the image (a cut-off dump), whatever the verdict: the file may be the
// right one and still fail where the game reaches its missing part.
static void append_host_warning(LauncherModel* model, const uint8_t* data, size_t size) {
  if (!model->descriptor.warn_rom) return;
  char warning[256] = "";
  // The hook sees the whole file, including any header judge_image skips. A zero return or an
  // empty text adds nothing.
  if (!model->descriptor.warn_rom(model->descriptor.warn_rom_user, data, size, warning, sizeof(warning)) || !warning[0]) return;
  // The hook fills a raw buffer, so the last byte is forced to NUL before the text is used as a
  // string.
  warning[sizeof(warning) - 1] = 0;
  char* message = model->rom_verdict_message;
  append(message, sizeof(model->rom_verdict_message), "%s%s", message[0] ? " " : "", warning);
}

// The console's own word on the file: an image it refuses to load (a text file, a few bytes, no
// header anywhere) cannot be played whatever its digests say, so PLAY would only end in the
// loader's error. True, with verdict 7 and the loader's reason, when the host's hook refuses it.
static bool judge_loadable(LauncherModel* model, const uint8_t* data, size_t size) {
  if (!model->descriptor.refuse_rom) return false;
  char reason[256] = "";
  if (!model->descriptor.refuse_rom(model->descriptor.refuse_rom_user, data, size, reason, sizeof(reason))) return false;
  reason[sizeof(reason) - 1] = 0;
  // Replaces the verdict and message judge_image has just set, even a verified one. The digests
  // and rom_identified_as stay, so the report can still show what the file is.
  model->rom_verdict = kVerdictCannotLoad;
  snprintf(model->rom_verdict_message, sizeof(model->rom_verdict_message), "This file cannot be loaded: %s.",
           reason[0] ? reason : "the console refuses it");
  return true;
}

// The digests, the matches and the verdict of a file's bytes.
static void judge_image(LauncherModel* model, const uint8_t* data, size_t size) {
  // Cartridge images come in whole kilobytes, so 512 bytes left over mean a copier header in
  // front: 1049088 is 1024 * 1024 + 512, and the digests cover the last 1048576 bytes. Without the
  // skip, a headered copy of a known dump would match nothing.
  size_t skip = size % 1024 == 512 ? 512 : 0;
  // An iNES file starts with a 16-byte header, which its known digests leave out. This test comes
  // second so that its 16 replaces a 512 chosen by size alone. A file of 16 bytes or fewer keeps
  // its header, since nothing would remain after it.
  if (size >= 4 && memcmp(data, "NES\x1A", 4) == 0 && (size > 16 || size % 1024 == 512)) skip = 16;
  const uint8_t* image = data + skip;
  size_t image_size = size - skip;

  uint8_t sha256[32], sha1[20];
  vexlinui_sha256_compute(image, image_size, sha256);
  vexlinui_sha1_compute(image, image_size, sha1);
  uint32_t crc = vexlinui_crc32_compute(image, image_size);
  hex_lower(sha256, 32, model->rom_sha256_hex);
  vexlinui_sha1_hex(sha1, model->rom_sha1_hex);
  snprintf(model->rom_crc32_hex, sizeof(model->rom_crc32_hex), "%08X", crc);

  model->crc32_matched = model->descriptor.has_expected_crc32 && model->descriptor.expected_crc32 == crc;
  // One equal entry is enough within a kind. This loop and the next only ever raise their flags,
  // so launcher_model_set_rom must clear them before each file.
  for (uint64_t i = 0; model->descriptor.expected_sha256 && i < model->expected_sha256_count; i++)
    if (memcmp(model->descriptor.expected_sha256[i], sha256, 32) == 0) model->sha256_matched = true;
  for (uint64_t i = 0; model->descriptor.expected_sha1 && i < model->expected_sha1_count; i++)
    if (has_text(model->descriptor.expected_sha1[i]) && strcasecmp(model->descriptor.expected_sha1[i], model->rom_sha1_hex) == 0)
      model->sha1_matched = true;

  // The first matching row is kept, but a later expected row replaces one that is not expected. A
  // dump listed twice is therefore judged by its expected entry, and the order among expected rows
  // decides the rest.
  const VexlinLauncherCRevision* kept = nullptr;
  for (int i = 0; model->descriptor.revisions && i < model->revision_count; i++) {
    const VexlinLauncherCRevision& row = model->descriptor.revisions[i];
    if (!revision_matches(row, model)) continue;
    if (!kept || (row.expected && !kept->expected)) kept = &row;
  }
  if (kept) safe_copy(model->rom_identified_as, sizeof(model->rom_identified_as), kept->name);

  bool crc_listed = model->descriptor.has_expected_crc32;
  bool sha256_listed = model->descriptor.expected_sha256 && model->expected_sha256_count > 0;
  bool sha1_listed = model->descriptor.expected_sha1 && model->expected_sha1_count > 0;
  bool listed = crc_listed || sha256_listed || sha1_listed;
  // A kind without a list counts as met. With a CRC32 and a SHA-256 list, a file that has the
  // right CRC32 and no listed SHA-256 fails here, and the revision rows decide next.
  bool all_matched = (!crc_listed || model->crc32_matched) && (!sha256_listed || model->sha256_matched) &&
                     (!sha1_listed || model->sha1_matched);
  const char* archive = nullptr;
  // The order of these branches is the order of trust: the lists, then a known row, then the
  // archive signature. A file accepted by digest is therefore never called an archive.
  if (listed && all_matched) {
    model->rom_verdict = kVerdictVerified;
  } else if (kept) {
    // An expected row verifies the file even when the lists above did not.
    if (kept->expected)
      model->rom_verdict = kVerdictVerified;
    else
      model->rom_verdict = (listed || any_expected_row(model)) ? kVerdictWrong : kVerdictNotVerified;
  } else if ((archive = archive_kind(data, size)) != nullptr) {
    // The signature was looked for in the whole file, not in the trimmed image, because skipping
    // 512 bytes would hide it.
    model->rom_verdict = kVerdictArchive;
  } else {
    // A mismatch can be claimed only when the build says what it wants. With neither lists nor an
    // expected row, the file is just not verified.
    model->rom_verdict = (listed || any_expected_row(model)) ? kVerdictUnknown : kVerdictNotVerified;
  }

  char* message = model->rom_verdict_message;
  size_t message_size = sizeof(model->rom_verdict_message);
  char requirement[kRequirementMax];
  // Taken after the verdict but independent of it; the wrong and unknown messages below end with
  // this phrase.
  launcher_model_rom_requirement(model, requirement, sizeof(requirement));
  if (model->rom_verdict == kVerdictArchive) {
    const char* media = media_word(model);
    snprintf(message, message_size,
             "This is a %s archive, not a %s. Extract it first, then select the %s file that was inside.",
             archive, media, media);
  } else if (model->rom_verdict == kVerdictWrong) {
    // This verdict is reached only through a matching row, so the file's own name can be given
    // unless the row has none.
    snprintf(message, message_size, "This is %s. %s needs %s.",
             kept && has_text(kept->name) ? kept->name : "a different ROM", game_name_or(model, "This game"),
             requirement);
    if (kept && has_text(kept->note)) append(message, message_size, " %s", kept->note);
  } else if (model->rom_verdict == kVerdictUnknown) {
    // The hook gets the trimmed image, so the header offsets it reads do not shift with a copier
    // header. If it is absent, returns zero or writes nothing, the general wording is used.
    char described[256] = "";
    if (model->descriptor.describe_rom &&
        model->descriptor.describe_rom(model->descriptor.describe_rom_user, image, image_size, described, sizeof(described)) &&
        described[0]) {
      described[sizeof(described) - 1] = 0;
      snprintf(message, message_size, "This file matches no known dump. %s %s needs %s.", described,
               game_name_or(model, "This game"), requirement);
    } else {
      snprintf(message, message_size,
               "This file matches no known dump: it may be another revision or region, a hack, a "
               "translation or a bad dump. %s needs %s.",
               game_name_or(model, "This game"), requirement);
    }
  }
  if ((model->rom_verdict == kVerdictWrong || model->rom_verdict == kVerdictUnknown) &&
      has_text(model->descriptor.requirement_hint))
    append(message, message_size, " %s", model->descriptor.requirement_hint);
  // An archive is not offered to the loader's check, because its answer would replace the advice
  // to extract the file. A refusal returns before the host's warning, so the reason stands alone.
  if (model->rom_verdict != kVerdictArchive && judge_loadable(model, data, size)) return;
  append_host_warning(model, data, size);
}

// The user's choice for a disc wins over the default path the build supplies. The result is never
// null; an empty text means the disc has no file yet.
static const char* disc_effective_path(const LauncherModel* model, int i) {
  if (model->disc_paths[i][0]) return model->disc_paths[i];
  if (model->descriptor.disc_set && model->descriptor.disc_set[i].default_path) return model->descriptor.disc_set[i].default_path;
  return "";
}

// The file name without its last extension, lower case, at most 127 characters.
static void lower_stem(const char* path, char* out, size_t size) {
  // Both separators are accepted, and the dot is searched only in the name, so a dot in a folder
  // does not cut it. "Games\Disc 1.CUE" gives "disc 1", and "a.v1.bin" gives "a.v1". Bytes outside
  // A to Z are left as they are.
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* dot = strrchr(name, '.');
  size_t length = dot ? size_t(dot - name) : strlen(name);
  if (length >= size) length = size - 1;
  for (size_t i = 0; i < length; i++) {
    char c = name[i];
    out[i] = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  out[length] = 0;
}

// Matches the new ROM to a disc of the set (or stores it as the selected disc's choice).
static void disc_bookkeeping(LauncherModel* model) {
  // The read has already filled the size text if it could, so an empty one here means that no size
  // is known.
  if (!model->rom_size_text[0]) safe_copy(model->rom_size_text, sizeof(model->rom_size_text), "--");
  if (model->disc_count <= 0) {
    model->disc_selected = -1;
    return;
  }
  // Brings a stale index back into range before it is used to index the disc arrays below.
  if (model->disc_selected < 0 || model->disc_selected >= model->disc_count) model->disc_selected = 0;
  if (model->rom_path[0]) {
    char rom_stem[128];
    lower_stem(model->rom_path, rom_stem, sizeof(rom_stem));
    int found = -1;
    for (int i = 0; i < model->disc_count && found < 0; i++) {
      const char* path = disc_effective_path(model, i);
      if (!path[0]) continue;
      char stem[128];
      lower_stem(path, stem, sizeof(stem));
      // An equal stem is enough, so "/a/Game.cue" and "/b/game.bin" count as the same disc. The
      // search stops at the first hit, so discs of a set need different file names to be told
      // apart.
      if (strcmp(path, model->rom_path) == 0 || strcmp(stem, rom_stem) == 0) found = i;
    }
    if (found >= 0)
      model->disc_selected = found;
    else if (model->rom_set)
      safe_copy(model->disc_paths[model->disc_selected], sizeof(model->disc_paths[0]), model->rom_path);
  }
  // A disc without a number of its own is counted from one: index 1 with number 0 becomes disc 2.
  int number = model->descriptor.disc_set[model->disc_selected].number;
  model->settings.disc_number = number > 0 ? number : model->disc_selected + 1;
}

// A disc's identity: the host's hook, else the build's fixed default for an accepted disc.
static void disc_identity(LauncherModel* model) {
  // Cleared first, so that an empty selection shows nothing of the disc before it.
  model->disc_serial[0] = model->disc_region[0] = model->disc_label[0] = model->disc_note[0] = 0;
  model->disc_flag = false;
  model->disc_status = model->disc_identified = model->disc_extra_a = model->disc_extra_b = 0;
  if (!model->rom_set) return;
  VexlinLauncherCDiscIdentity identity;
  memset(&identity, 0, sizeof(identity));
  VexlinLauncherCDiscIdentifyFn identify = model->descriptor.disc_identify;
  // The descriptor's hook takes precedence over the console row's, which serves only as a
  // fallback.
  if (!identify && model->profile) identify = model->profile->disc_identify;
  if (identify && identify(model->rom_path, &identity)) {
    // The hook writes into fixed arrays, so each is terminated before it is copied as a string.
    identity.serial[sizeof(identity.serial) - 1] = 0;
    identity.region[sizeof(identity.region) - 1] = 0;
    identity.label[sizeof(identity.label) - 1] = 0;
    identity.note[sizeof(identity.note) - 1] = 0;
    safe_copy(model->disc_serial, sizeof(model->disc_serial), identity.serial);
    safe_copy(model->disc_region, sizeof(model->disc_region), identity.region);
    model->disc_flag = identity.flag != 0;
    model->disc_status = identity.status;
    model->disc_identified = identity.identified;
    model->disc_extra_a = identity.extra_a;
    model->disc_extra_b = identity.extra_b;
    safe_copy(model->disc_label, sizeof(model->disc_label), identity.label);
    safe_copy(model->disc_note, sizeof(model->disc_note), identity.note);
    return;
  }
  // Reached without a hook or when the hook returns false. disc_identified keeps its 0 from the
  // reset, which sets this result apart from one where the hook reported an identified disc.
  safe_copy(model->disc_serial, sizeof(model->disc_serial), "SLUS-00001");
  safe_copy(model->disc_region, sizeof(model->disc_region), has_text(model->region_text) ? model->region_text : "NTSC-U");
  model->disc_flag = true;
  model->disc_status = 1;
}

// Selects a file and recomputes everything that depends on it. An empty or null path clears the
// selection and runs through the same resets.
void launcher_model_set_rom(LauncherModel* model, const char* path) {
  if (!model) return;
  if (!path) path = "";
  if (ends_with_sbi(path)) {
    model->status_error_text[0] = 0;
    // An SBI file only accompanies a disc, so it never becomes the selection itself; it needs a
    // disc already chosen and a host that can attach it.
    if (model->rom_set && model->rom_path[0] && model->descriptor.sbi_attach) {
      char attached[512] = "";
      if (model->descriptor.sbi_attach(model->rom_path, path, attached, sizeof(attached), model->status_error_text,
                            sizeof(model->status_error_text))) {
        attached[sizeof(attached) - 1] = 0;
        // The attached result is selected like any other file. The extension test limits the
        // recursion to one level, since a path that ends in .sbi would come straight back to this
        // branch.
        if (!ends_with_sbi(attached)) launcher_model_set_rom(model, attached);
      }
      return;
    }
    safe_copy(model->status_error_text, sizeof(model->status_error_text),
              "Select a supported disc first, then select its matching SBI file.");
    return;
  }
  // Tested before any field of the selection changes, so a refused path leaves the previous file
  // and its verdict in place. Equal length is refused too, because the NUL needs a byte.
  if (strlen(path) >= sizeof(model->rom_path)) {
    safe_copy(model->status_error_text, sizeof(model->status_error_text), "That file's path is too long.");
    return;
  }

  // The host's notice was about the file chosen before.
  if (strcmp(path, model->rom_path) != 0) model->start_notice[0] = 0;
  // From here on the old path is gone, which is why the notice above had to compare the two first.
  model->rom_set = path[0] != 0;
  safe_copy(model->rom_path, sizeof(model->rom_path), path);
  model->rom_sha1_hex[0] = 0;
  // A patched copy belongs to the earlier file. If its path stayed,
  // launcher_model_effective_rom_path would go on returning it for the new one.
  model->patched_rom_path[0] = 0;
  model->patched_rom_sha1[0] = 0;
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  safe_copy(model->rom_display_name, sizeof(model->rom_display_name), model->rom_set ? name : "(none)");
  model->rom_size_text[0] = 0;
  model->crc32_matched = model->sha256_matched = model->sha1_matched = false;
  model->rom_verdict = kVerdictNone;
  model->rom_sha256_hex[0] = model->rom_crc32_hex[0] = 0;
  model->rom_identified_as[0] = 0;
  model->rom_verdict_message[0] = 0;

  bool disc_media = model->profile && model->profile->disc_media;
  if (model->rom_set) {
    int64_t file_size = -1;
    uint8_t* data = nullptr;
    size_t size = 0;
    // A disc passes no buffer because only its size is used below. data starts as null, so the
    // free at the end is valid whether or not a buffer was filled.
    LauncherReadResult read = lm_read_file(path, disc_media ? nullptr : &data, &size, &file_size);
    char* message = model->rom_verdict_message;
    size_t message_size = sizeof(model->rom_verdict_message);
    // A disc that cannot be opened gets no verdict here; its verdict stays kVerdictNone in every
    // case.
    if (read == kLauncherReadMissing || read == kLauncherReadCannotOpen) {
      if (!disc_media) {
        model->rom_verdict = kVerdictUnreadable;
        safe_copy(message, message_size, "This file could not be opened. It may have been moved or deleted.");
      }
    } else {
      // The size is shown even for a file that is then refused as too large. A megabit is 131072
      // bytes, so 3145728 bytes read "3.00 MB (24 Mbit)"; the megabits are rounded down.
      if (file_size > 0)
        snprintf(model->rom_size_text, sizeof(model->rom_size_text), "%.2f MB (%ld Mbit)",
                 double(file_size) / 1048576.0, long(file_size / 131072));
      if (disc_media) {
        // Disc media are identified by the disc hooks, not by their bytes.
      } else if (read == kLauncherReadTooLarge) {
        model->rom_verdict = kVerdictUnreadable;
        safe_copy(message, message_size, "This file is too large to be a game image.");
      } else if (read != kLauncherReadOk) {
        model->rom_verdict = kVerdictUnreadable;
        safe_copy(message, message_size, "This file could not be read.");
      } else if (size > 0) {
        // judge_image needs at least one byte, so an empty file is handled as a case of its own.
        judge_image(model, data, size);
      } else {
        model->rom_verdict = kVerdictUnreadable;
        safe_copy(message, message_size, "This file is empty.");
      }
      free(data);
    }
  }

  // Must follow the read, which supplies the size text, and the update of rom_path, which is
  // matched against the set.
  disc_bookkeeping(model);
  if (disc_media) disc_identity(model);
  // Depends on crc32_matched, so it comes after judge_image. Only the CRC32 counts here: a file
  // verified by SHA-256 alone gets no offer.
  model->msu1_patch_offer = model->descriptor.msu1_offered && has_text(model->descriptor.msu1_patch_path) &&
                            model->rom_set && model->crc32_matched && !model->msu1_patch_done;
  if (model->descriptor.uses_bios && model->descriptor.bios_check_full) launcher_model_refresh_bios_status(model);
}

// Returns snprintf's result, the full length of the headline, which is more than the buffer holds
// when the text was cut. The report and the aside return the length actually stored.
int launcher_model_rom_headline(const LauncherModel* model, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = 0;
  if (!model) return 0;
  const char* media = media_word(model);
  switch (model->rom_verdict) {
    case kVerdictVerified: return snprintf(buf, size, "%s verified", media);
    case kVerdictNotVerified: return snprintf(buf, size, "%s not verified", media);
    case kVerdictWrong: return snprintf(buf, size, "Wrong %s", media);
    case kVerdictUnknown: return snprintf(buf, size, "%s not recognized", media);
    case kVerdictArchive: return snprintf(buf, size, "Archive, not a %s", media);
    case kVerdictUnreadable: return snprintf(buf, size, "%s unreadable", media);
    case kVerdictCannotLoad: return snprintf(buf, size, "%s cannot be loaded", media);
    default: break;
  }
  // Discs come through here, since their verdict stays kVerdictNone; only an empty selection
  // reaches the last line.
  if (model->rom_set && model->rom_path[0]) return snprintf(buf, size, "%s not recognized", media);
  return snprintf(buf, size, "No %s loaded", media);
}

// Builds a multi-line text from whatever the model holds and leaves out lines that have no value.
// Since append cuts at the end, the name, the verdict and the path come first and survive in a
// small buffer.
int launcher_model_rom_report(const LauncherModel* model, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = 0;
  if (!model) return 0;
  char headline[64];
  launcher_model_rom_headline(model, headline, sizeof(headline));
  append(buf, size, "%s: %s\n", game_name_or(model, "Unknown Game"), headline);
  append(buf, size, "File: %s\n", model->rom_set && model->rom_path[0] ? model->rom_path : "(none)");
  // One test covers three lines because judge_image fills the three digests together.
  if (model->rom_sha256_hex[0]) {
    append(buf, size, "SHA-256: %s\n", model->rom_sha256_hex);
    append(buf, size, "SHA-1: %s\n", model->rom_sha1_hex);
    append(buf, size, "CRC32: %s\n", model->rom_crc32_hex);
  }
  if (model->rom_identified_as[0]) append(buf, size, "Identified as: %s\n", model->rom_identified_as);
  char requirement[kRequirementMax];
  launcher_model_rom_requirement(model, requirement, sizeof(requirement));
  if (requirement[0]) append(buf, size, "Required: %s\n", requirement);
  if (model->rom_verdict_message[0]) append(buf, size, "%s\n", model->rom_verdict_message);
  return int(strlen(buf));
}

const char* launcher_model_rom_path(const LauncherModel* model) { return model ? model->rom_path : ""; }

const char* launcher_model_effective_rom_path(const LauncherModel* model) {
  if (!model) return "";
  return model->patched_rom_path[0] ? model->patched_rom_path : model->rom_path;
}

bool launcher_model_rom_verified(const LauncherModel* model) {
  return model && model->rom_set && model->rom_verdict == kVerdictVerified;
}

// Blocks only files that cannot run: archives, unreadable files and those the loader refuses. A
// wrong or unknown dump may still be played, and so may a disc, whose verdict is kVerdictNone.
bool launcher_model_rom_playable(const LauncherModel* model) {
  if (!model || !model->rom_set) return false;
  return model->rom_verdict != kVerdictArchive && model->rom_verdict != kVerdictUnreadable &&
         model->rom_verdict != kVerdictCannotLoad;
}

bool launcher_model_rom_unchecked(const LauncherModel* model) {
  return model && model->rom_set && model->rom_verdict == kVerdictNotVerified && !launcher_model_rom_has_fingerprint(model);
}

// Collects up to two independent remarks; the second puts a space in front only when the first was
// written. The result is 0 when there is nothing to say.
int launcher_model_rom_aside(const LauncherModel* model, char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = 0;
  if (!model || !model->rom_set) return 0;
  const char* media = media_word(model);
  if (launcher_model_rom_unchecked(model))
    append(buf, size,
           "This build carries no fingerprint of the %s it was made from, so it cannot tell whether this is the right "
           "dump: any %s that loads will play.",
           media, media);
  if (launcher_model_rom_playable(model) && !lm_path_fits_sidecar(model->rom_path))
    append(buf, size, "%sThis file's name holds a line break, which rom.cfg cannot keep: it plays, but is not remembered "
           "for the next start.", buf[0] ? " " : "");
  return int(strlen(buf));
}

// Tells whether starting the selected file would leave the running game. The path is compared
// first because it settles the common case without a digest. Without a stored digest for the
// running game a different path counts as a switch, and so does a selected file that has no
// digest, because its empty text differs.
bool launcher_model_rom_switches_game(const LauncherModel* model) {
  if (!model || !model->descriptor.in_game || !model->running_rom_path[0] || !model->rom_set) return false;
  if (strcmp(model->rom_path, model->running_rom_path) == 0) return false;
  // The same bytes under another name are the same game: the host resumes it.
  return !model->running_rom_sha256[0] || strcmp(model->rom_sha256_hex, model->running_rom_sha256) != 0;
}
