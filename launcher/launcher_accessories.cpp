// launcher/launcher_accessories.cpp
//
// Accessories and saves. Files that hold the player's progress (the save file, its backup, the
// password record, a new memory card) are written whole through the publish helper; an
// existing file that cannot be read is never replaced by one built from nothing.
#include "launcher/launcher_accessories.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/file_publish.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_seam.h"

template <typename T>
static T clamp(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

static bool is_psx(const LauncherModel* m) { return m->profile && strcmp(m->profile->id, "psx") == 0; }

// ---- Memory cards ----

void launcher_model_inspect_memcard(LauncherModel* m, int card) {
  const char* path = m->settings.memcard_paths[card];
  if (!m->descriptor.memcard_inspect || !path[0]) return;
  VexlinLauncherCMemcardInfo info;
  memset(&info, 0, sizeof(info));
  if (!m->descriptor.memcard_inspect(path, &info)) return;
  uint16_t mask = 0;
  for (int k = 0; k < 15; k++)
    if (info.block_used[k]) mask = uint16_t(mask | (1u << k));
  m->memcard_block_mask[card] = mask;
  m->memcard_formatted[card] = info.formatted != 0;
  m->memcard_inspected[card] = true;
}

uint16_t launcher_model_memcard_blocks_used(const LauncherModel* model, int card) {
  if (!model || card < 0 || card > 1) return 0;
  if (model->memcard_inspected[card]) return model->memcard_block_mask[card];
  if (model->memcard_created[card] || model->descriptor.memcard_inspect) return 0;
  // No profile carries a probe of its own; the panel shows a fixed preview.
  return card == 0 ? 37 : 9;
}

void launcher_model_set_memcard_path(LauncherModel* model, int card, const char* path) {
  if (!model || card < 0 || card > 1) return;
  safe_copy(model->settings.memcard_paths[card], sizeof(model->settings.memcard_paths[card]), path);
  model->memcard_created[card] = model->memcard_inspected[card] = model->memcard_formatted[card] = false;
  model->memcard_block_mask[card] = 0;
  launcher_model_inspect_memcard(model, card);
}

void launcher_model_toggle_memcard(LauncherModel* model, int card) {
  if (model && card >= 0 && card <= 1) model->settings.memcard_enabled[card] = !model->settings.memcard_enabled[card];
}

void launcher_model_new_memcard(LauncherModel* model, int card, const char* path) {
  if (!model || card < 0 || card > 1 || !path || !path[0]) return;
  if (vexlinui_memcard_format_file(path) != 0) return;
  launcher_model_set_memcard_path(model, card, path);
  model->memcard_created[card] = true;
}

static void seal_frame(uint8_t* frame) {
  uint8_t x = 0;
  for (int i = 0; i < 127; i++) x ^= frame[i];
  frame[127] = x;
}

int vexlinui_memcard_format_file(const char* path) {
  if (!path || !path[0]) return -1;
  std::vector<uint8_t> image(kMemcardBytes, 0);
  uint8_t* frames = image.data();
  frames[0] = 'M';
  frames[1] = 'C';
  seal_frame(frames);
  for (int f = 1; f <= 15; f++) {
    uint8_t* frame = frames + f * 128;
    frame[0] = 0xA0;
    frame[8] = frame[9] = 0xFF;
    seal_frame(frame);
  }
  for (int f = 16; f <= 35; f++) {
    uint8_t* frame = frames + f * 128;
    memset(frame, 0xFF, 4);
    frame[8] = frame[9] = 0xFF;
    seal_frame(frame);
  }
  memcpy(frames + 63 * 128, frames, 128);
  memset(frames + 8192, 0xFF, kMemcardBytes - 8192);
  return FilePublishWhole(path, image.data(), image.size()) ? 0 : -1;
}

// ---- Multitap and stylus ----

int launcher_model_multitap_available(const LauncherModel* model) {
  return model && model->max_players > 2 && is_psx(model);
}

int launcher_model_multitap_enabled(const LauncherModel* model) {
  return launcher_model_multitap_available(model) && model->settings.multitap;
}

void launcher_model_toggle_multitap(LauncherModel* model) {
  if (!launcher_model_multitap_available(model)) return;
  model->settings.multitap = !model->settings.multitap;
  int seats = model->settings.multitap ? (model->max_players > 8 ? 8 : model->max_players) : 2;
  if (model->config_player >= seats) model->config_player = seats - 1;
}

int launcher_model_multitap_analog_available(const LauncherModel* model) {
  return model && model->max_players > 2 && is_psx(model) &&
         !(!model->descriptor.pad_mode_split_offered && model->pad_kind == 2);
}

int launcher_model_multitap_analog_enabled(const LauncherModel* model) {
  return launcher_model_multitap_analog_available(model) && model->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* model) {
  if (launcher_model_multitap_analog_available(model)) model->settings.multitap_analog = !model->settings.multitap_analog;
}

int launcher_model_virtual_stylus_available(const LauncherModel* model) {
  return model && model->descriptor.virtual_stylus_offered;
}

int launcher_model_virtual_stylus_enabled(const LauncherModel* model) {
  return launcher_model_virtual_stylus_available(model) && model->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* model) {
  if (!launcher_model_virtual_stylus_available(model)) return;
  model->settings.virtual_stylus = model->settings.virtual_stylus < 0 ? 1 : -1;
}

// ---- Transfer Pak ----

int launcher_model_pak_ports(const LauncherModel* model) {
  if (!model) return 0;
  int seats = model->max_players <= 0 ? 1 : (model->max_players > 8 ? 8 : model->max_players);
  if (is_psx(model) && model->max_players > 2 && !model->settings.multitap) seats = 2;
  if (model->profile && model->profile->pak_ports > 0) return clamp(seats, 0, 4);
  return clamp(seats < model->pak_limit ? seats : model->pak_limit, 0, 4);
}

static bool port_ok(const LauncherModel* m, int port) { return m && port >= 0 && port < launcher_model_pak_ports(m); }

static void inspect_port(LauncherModel* m, int port) {
  memset(&m->tpak_info[port], 0, sizeof(m->tpak_info[port]));
  m->tpak_inspected[port] = false;
  const char* rom = m->settings.tpak_rom_paths[port];
  if (!m->descriptor.pak_inspect || !rom[0]) return;
  const char* save = m->settings.tpak_save_paths[port][0] ? m->settings.tpak_save_paths[port] : nullptr;
  if (m->descriptor.pak_inspect(rom, save, &m->tpak_info[port])) m->tpak_inspected[port] = true;
}

void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path) {
  if (!port_ok(model, port)) return;
  safe_copy(model->settings.tpak_rom_paths[port], sizeof(model->settings.tpak_rom_paths[port]), path);
  if (model->settings.tpak_rom_paths[port][0]) model->settings.tpak_enabled[port] = 1;
  inspect_port(model, port);
}

void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path) {
  if (!port_ok(model, port)) return;
  safe_copy(model->settings.tpak_save_paths[port], sizeof(model->settings.tpak_save_paths[port]), path);
  inspect_port(model, port);
}

void launcher_model_clear_tpak(LauncherModel* model, int port) {
  if (!port_ok(model, port)) return;
  model->settings.tpak_rom_paths[port][0] = model->settings.tpak_save_paths[port][0] = 0;
  model->settings.tpak_enabled[port] = 0;
  inspect_port(model, port);
}

int launcher_model_tpak_enabled(const LauncherModel* model, int port) {
  if (!port_ok(model, port)) return 0;
  int setting = model->settings.tpak_enabled[port];
  return setting > 0 || (setting == 0 && model->settings.tpak_rom_paths[port][0]);
}

void launcher_model_toggle_tpak(LauncherModel* model, int port) {
  if (!port_ok(model, port)) return;
  model->settings.tpak_enabled[port] = launcher_model_tpak_enabled(model, port) ? -1 : 1;
}

// ---- Solar sensor ----

static void trimmed_copy(char* out, size_t size, const char* text) {
  if (!text) text = "";
  while (*text == ' ' || *text == '\t') text++;
  size_t n = strlen(text);
  while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t')) n--;
  if (n > size - 1) n = size - 1;
  memcpy(out, text, n);
  out[n] = 0;
}

void launcher_model_set_solar_zip(LauncherModel* model, const char* text) {
  if (model && model->descriptor.solar_offered)
    trimmed_copy(model->settings.solar_zip, sizeof(model->settings.solar_zip), text);
}

void launcher_model_set_solar_country(LauncherModel* model, const char* text) {
  if (model && model->descriptor.solar_offered)
    trimmed_copy(model->settings.solar_country, sizeof(model->settings.solar_country), text);
}

void launcher_model_set_solar_source(LauncherModel* model, int v) {
  if (model && model->descriptor.solar_offered) model->settings.solar_source = v != 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* model, int v) {
  if (model && model->descriptor.solar_offered) model->settings.solar_manual_step = clamp(v, 0, 8);
}

void launcher_model_set_solar_full_sun(LauncherModel* model, int v) {
  if (model && model->descriptor.solar_offered) model->settings.solar_full_sun = clamp(v, 300, 1200);
}

// ---- Zapper ----

static void zapper_changed(LauncherModel* m, bool mouse_changed) {
  if (m->descriptor.host_keeps_bindings) {
    if (mouse_changed) m->settings.zapper_mouse = m->zapper_mouse ? 1 : -1;
    else m->settings.zapper_crosshair = m->zapper_crosshair ? 1 : -1;
    return;
  }
  // The bindings layer stores the pair in its own file once it has registered its slot.
  const LauncherSeam* seam = launcher_seam();
  if (seam->binds_set_zapper) seam->binds_set_zapper(m->zapper_mouse ? 1 : 0, m->zapper_crosshair ? 1 : 0);
}

void launcher_model_toggle_zapper_mouse(LauncherModel* model) {
  if (!model || !model->descriptor.zapper_offered) return;
  model->zapper_mouse = !model->zapper_mouse;
  zapper_changed(model, true);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* model) {
  if (!model || !model->descriptor.zapper_offered) return;
  model->zapper_crosshair = !model->zapper_crosshair;
  zapper_changed(model, false);
}

// ---- Save file ----

static bool backup_name(const char* save, std::string* out) {
  *out = std::string(save) + ".bak";
  return out->size() <= 599;
}

void launcher_model_import_sram(LauncherModel* model, const char* path) {
  if (!model || !model->descriptor.save_path || !model->descriptor.save_path[0] || !path || !path[0]) return;
  const char* save = model->descriptor.save_path;
  model->status_error_text[0] = 0;
  std::string backup;
  bool ok = backup_name(save, &backup);
  if (ok && lm_file_opens(save)) ok = lm_copy_file(save, backup.c_str());
  if (ok) ok = lm_copy_file(path, save);
  if (!ok) safe_copy(model->status_error_text, sizeof(model->status_error_text), "Could not import the save file.");
}

void launcher_model_clear_sram(LauncherModel* model) {
  if (!model || !model->descriptor.save_path || !model->descriptor.save_path[0] || !lm_file_opens(model->descriptor.save_path)) return;
  const char* save = model->descriptor.save_path;
  model->status_error_text[0] = 0;
  std::string backup;
  if (!backup_name(save, &backup) || !lm_copy_file(save, backup.c_str())) {
    safe_copy(model->status_error_text, sizeof(model->status_error_text),
              "Could not back up the save file; nothing was cleared.");
    return;
  }
  remove(save);
}

// ---- Password slot ----

static uint8_t password_check(const uint8_t* digits) {
  uint8_t h = 0x5A;
  for (int i = 0; i < 12; i++) h = uint8_t((h * 33) ^ digits[i]);
  return h;
}

void launcher_model_password_reload(LauncherModel* model) {
  if (!model) return;
  model->password_text[0] = 0;
  if (model->descriptor.password_save_path && model->descriptor.password_save_path[0]) {
    FILE* f = fopen(model->descriptor.password_save_path, "rb");
    if (!f) return;
    uint8_t record[kPasswordRecordBytes];
    bool read = (model->descriptor.password_offset <= 0 || fseek(f, model->descriptor.password_offset, SEEK_SET) == 0) &&
                fread(record, 1, sizeof(record), f) == sizeof(record);
    fclose(f);
    if (!read || memcmp(record, "TZKPASS\0", 8) != 0 || record[8] != 1) return;
    const uint8_t* d = record + 9;
    for (int i = 0; i < 12; i++)
      if (d[i] < 1 || d[i] > 8) return;
    if (password_check(d) != record[21]) return;
    snprintf(model->password_text, sizeof(model->password_text), "%u%u%u%u-%u%u%u%u-%u%u%u%u", d[0], d[1], d[2],
             d[3], d[4], d[5], d[6], d[7], d[8], d[9], d[10], d[11]);
    return;
  }
  if (model->descriptor.password_text_path && model->descriptor.password_text_path[0]) {
    FILE* f = fopen(model->descriptor.password_text_path, "rb");
    if (!f) return;
    char line[128];
    if (fgets(line, sizeof(line), f)) {
      size_t n = strlen(line);
      while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
      safe_copy(model->password_text, sizeof(model->password_text), line);
    }
    fclose(f);
  }
}

static bool parse_password(const char* text, uint8_t digits[12]) {
  int count = 0;
  for (const char* p = text; *p; p++) {
    char c = *p;
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-') continue;
    if (c < '1' || c > '8' || count == 12) return false;
    digits[count++] = uint8_t(c - '0');
  }
  return count == 12;
}

void launcher_model_password_commit(LauncherModel* model, const char* text) {
  if (!model) return;
  bool has_save = model->descriptor.password_save_path && model->descriptor.password_save_path[0];
  if (!has_save) {
    if (!model->descriptor.password_text_path || !model->descriptor.password_text_path[0]) return;
    std::string line = std::string(text ? text : "") + "\n";
    if (FilePublishWhole(model->descriptor.password_text_path, line.data(), line.size())) launcher_model_password_reload(model);
    return;
  }
  if (!text || !text[0]) return;
  uint8_t digits[12];
  if (!parse_password(text, digits)) return;
  const char* path = model->descriptor.password_save_path;
  std::vector<uint8_t> content;
  uint8_t* data = nullptr;
  size_t size = 0;
  LauncherReadResult read = lm_read_file(path, &data, &size, nullptr);
  if (read == kLauncherReadOk) {
    content.assign(data, data + size);
    free(data);
  } else if (read != kLauncherReadMissing) {
    return;  // something is there that cannot be read: never replace it
  }
  size_t base = model->descriptor.password_save_size > 0 ? size_t(model->descriptor.password_save_size) : 2048;
  size_t offset = model->descriptor.password_offset > 0 ? size_t(model->descriptor.password_offset) : 0;
  size_t required = offset + 21 < base ? base : offset + kPasswordRecordBytes;
  if (content.size() < required) content.resize(required, 0);
  uint8_t* record = content.data() + offset;
  memcpy(record, "TZKPASS\0", 8);
  record[8] = 1;
  memcpy(record + 9, digits, 12);
  record[21] = password_check(digits);
  if (FilePublishWhole(path, content.data(), content.size())) launcher_model_password_reload(model);
}
