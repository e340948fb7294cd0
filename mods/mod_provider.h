// mods/mod_provider.h
//
// The launcher's view of the mod catalog: the entries of its provider table. The launcher never
// touches the catalog; it reads rows and makes changes through these functions only. Every entry
// takes the table's user pointer first and ignores it, refuses a null text or a negative index
// with 0 and no other effect, and catches every exception at its own boundary (reported under
// the entry's name). The package of an entry is always the selected version of that id.
//
// The entries that fill the launcher's fixed-size records hand over plain rows here; the
// launcher's provider module (launcher/launcher_mod_provider) cuts them into its records, which
// this layer cannot see. Changes re-run validation and empty the last error; none of them but
// the commit writes state.toml.
#pragma once
#include <cstdint>
#include <string>

namespace Ostraveil {

struct ProviderPackageRow {
  std::string id, version, name, author, description, license, status;
  int enabled = 0, option_count = 0, removable = 0, needs_attention = 0;
};

struct ProviderVersionRow {
  std::string version;
  int selected = 0, removable = 0;
};

struct ProviderFeatureRow {
  std::string id, package_id, package_version, package_name, name, author, description, group, status;
  int enabled = 0, option_count = 0, needs_attention = 0, concealable = 0;
};

struct ProviderOptionRow {
  std::string id, label, description, group, value, default_value;
  int kind = 0;
  int64_t min = 0, max = 0, step = 0;
  int choice_count = 0;
};

struct ProviderChoiceRow {
  std::string value, label;
};

struct ProviderDiagnosticRow {
  std::string code, message, related_package, related_feature;
};

struct ProviderResourceRow {
  std::string id, label, description, format, path, status, patterns, file_description;
  int required = 0, valid = 0;
};

// True when the catalog initialised (creates the runtime if needed).
bool provider_catalog_ready();

// ---- Read-only entries ----
int provider_package_count(void* user);
// The rows: 1 filled, 0 not (out untouched).
int provider_package_row(int index, ProviderPackageRow& out);
int provider_version_count(void* user, const char* package_id);
int provider_version_row(const char* package_id, int index, ProviderVersionRow& out);
int provider_feature_count(void* user);
int provider_feature_row(int index, ProviderFeatureRow& out);
int provider_feature_option_row(const char* package_id, const char* feature_id, int index, ProviderOptionRow& out);
int provider_feature_choice_row(const char* package_id, const char* feature_id, const char* option_id, int index,
                                ProviderChoiceRow& out);
int provider_diagnostic_count(void* user, const char* package_id, const char* feature_id);
int provider_diagnostic_row(const char* package_id, const char* feature_id, int index, ProviderDiagnosticRow& out);
int provider_feature_resource_count(void* user, const char* package_id, const char* feature_id);
int provider_feature_resource_row(const char* package_id, const char* feature_id, int index,
                                  ProviderResourceRow& out);
// The last error text, empty when there is none; never null.
const char* provider_error(void* user);

// ---- Changes ----
// Installs a ".snesmod" archive (never over an installed version) and selects the new version.
int provider_install(void* user, const char* archive_path);
// Removes an installed version folder; refused for the selected version while a feature of it is
// on, and for a folder that is a link or leads outside the packages folder.
int provider_remove(void* user, const char* package_id, const char* version);
int provider_enable(void* user, const char* package_id, int on);
int provider_select(void* user, const char* package_id, const char* version);
// Always 0: options belong to features.
int provider_set_option(void* user, const char* package_id, const char* option_id, const char* value);
int provider_commit(void* user, const char* rom_path);
int provider_feature_enable(void* user, const char* package_id, const char* feature_id, int on);
int provider_feature_set_option(void* user, const char* package_id, const char* feature_id,
                                const char* option_id, const char* value);
int provider_feature_resource_set_path(void* user, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path);

}  // namespace Ostraveil
