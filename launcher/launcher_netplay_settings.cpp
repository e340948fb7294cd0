// launcher/launcher_netplay_settings.cpp
//
// Reading and writing the network settings file. The file is rewritten in place whenever one of
// its values is confirmed, so it goes through the publish helper: a crash or a full disk during
// the write leaves the previous file as it was.
#include "launcher/launcher_netplay_settings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/file_publish.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"

const char* const kNpNetworkSettingsPath = "saves/netplay/network settings";

bool np_load_network_settings_from(LauncherModel* model, const char* path) {
  if (!model || !path) return false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char line[320];
  while (fgets(line, sizeof(line), f)) {
    line[strcspn(line, "\n")] = 0;
    line[strcspn(line, "\r")] = 0;
    char* eq = strchr(line, '=');
    if (!eq) continue;
    *eq = 0;
    const char* key = line;
    const char* value = eq + 1;
    if (!value[0]) continue;
    if (strcmp(key, "lobby_url") == 0) {
      safe_copy(model->np_lobby_url, sizeof(model->np_lobby_url), value);
    } else if (strcmp(key, "preferred_ip") == 0) {
      safe_copy(model->np_host_address, sizeof(model->np_host_address), value);
      safe_copy(model->np_preferred_ip, sizeof(model->np_preferred_ip), value);
    } else if (strcmp(key, "preferred_port") == 0) {
      safe_copy(model->np_host_port, sizeof(model->np_host_port), value);
    }
  }
  fclose(f);
  return true;
}

bool np_load_network_settings(LauncherModel* model) {
  return np_load_network_settings_from(model, kNpNetworkSettingsPath);
}

int np_save_network_settings_to(const LauncherModel* model, const char* path) {
  if (!model || !path) return -1;
  std::string text = "lobby_url=";
  text += model->np_lobby_url;
  text += "\npreferred_ip=";
  text += model->np_preferred_ip[0] ? model->np_preferred_ip : model->np_host_address;
  text += "\npreferred_port=";
  text += model->np_host_port;
  text += "\n";
  return FilePublishWhole(path, text.data(), text.size()) ? 0 : -1;
}

int np_save_network_settings(LauncherModel* model) {
  if (!model) return -1;
  if ((mkdir("saves", 0755) != 0 && errno != EEXIST) || (mkdir("saves/netplay", 0755) != 0 && errno != EEXIST))
    return -1;
  return np_save_network_settings_to(model, kNpNetworkSettingsPath);
}
