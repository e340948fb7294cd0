// launcher/launcher_netplay_settings.h
//
// The small file that remembers, between runs, the lobby server URL and the address and port the
// host form advertises. Text, one "key=value" line per value. It keeps those three values and
// nothing else: lobby and join passwords live only in the model's masked fields and go only to
// the service.
#pragma once

struct LauncherModel;

// Relative to the working directory; no extension.
extern const char* const kNpNetworkSettingsPath;

// Reads the file into np_lobby_url, np_host_address / np_preferred_ip and np_host_port. Unknown
// keys, lines without '=' and empty values change nothing. False when there is no file.
bool np_load_network_settings(LauncherModel* model);

// Creates "saves/netplay" and rewrites the file through "%s.tmp" and a rename. 0 written, -1
// when it could not be (nothing is said; the values stay in the model for this run).
int np_save_network_settings(LauncherModel* model);

// The same two, on an explicit path (tests; the folders are not created).
bool np_load_network_settings_from(LauncherModel* model, const char* path);
int np_save_network_settings_to(const LauncherModel* model, const char* path);
