// launcher/launcher_mod_provider.cpp
//
// Every text goes into its field through a bounded "%s" format, so a longer text is cut to the
// field's capacity minus one byte and every field ends in a NUL; every record is zeroed before it
// is filled, so the fields this runtime has nothing for (author links, source links, the camera
// flag, the maturity badge) read as empty. A row that cannot be read leaves the record untouched.
#include "launcher/launcher_mod_provider.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "mods/mod_provider.h"

namespace {

using namespace Ostraveil;

template <size_t N>
void put(char (&field)[N], const std::string& text) {
  snprintf(field, N, "%s", text.c_str());
}

int package_get(void*, int index, VexlinLauncherCModPackage* out) {
  ProviderPackageRow row;
  if (!out || !provider_package_row(index, row)) return 0;
  memset(out, 0, sizeof *out);
  put(out->id, row.id);
  put(out->version, row.version);
  put(out->name, row.name);
  put(out->authors, row.author);
  put(out->description, row.description);
  put(out->license, row.license);
  put(out->status, row.status);
  out->enabled = row.enabled;
  out->option_count = row.option_count;
  out->removable = row.removable;
  out->needs_attention = row.needs_attention;
  return 1;
}

// Options and choices belong to features.
int package_option_get(void*, const char*, int, VexlinLauncherCModOption*) { return 0; }
int package_choice_get(void*, const char*, const char*, int, VexlinLauncherCModChoice*) { return 0; }

int version_get(void*, const char* package_id, int index, VexlinLauncherCModVersion* out) {
  ProviderVersionRow row;
  if (!out || !provider_version_row(package_id, index, row)) return 0;
  memset(out, 0, sizeof *out);
  put(out->version, row.version);
  out->selected = row.selected;
  out->removable = row.removable;
  return 1;
}

int feature_get(void*, int index, VexlinLauncherCModFeature* out) {
  ProviderFeatureRow row;
  if (!out || !provider_feature_row(index, row)) return 0;
  memset(out, 0, sizeof *out);
  put(out->id, row.id);
  put(out->package_id, row.package_id);
  put(out->package_version, row.package_version);
  put(out->package_name, row.package_name);
  put(out->title, row.name);
  put(out->authors, row.author);
  put(out->description, row.description);
  put(out->group, row.group);
  put(out->status, row.status);
  out->enabled = row.enabled;
  out->option_count = row.option_count;
  out->needs_attention = row.needs_attention;
  out->concealable = row.concealable;
  return 1;
}

int feature_option_get(void*, const char* package_id, const char* feature_id, int index,
                       VexlinLauncherCModOption* out) {
  ProviderOptionRow row;
  if (!out || !provider_feature_option_row(package_id, feature_id, index, row)) return 0;
  memset(out, 0, sizeof *out);
  put(out->id, row.id);
  put(out->label, row.label);
  put(out->description, row.description);
  put(out->group, row.group);
  put(out->value, row.value);
  put(out->default_value, row.default_value);
  out->kind = row.kind;
  out->min = row.min;
  out->max = row.max;
  out->step = row.step;
  out->choice_count = row.choice_count;
  return 1;
}

int feature_choice_get(void*, const char* package_id, const char* feature_id, const char* option_id, int index,
                       VexlinLauncherCModChoice* out) {
  ProviderChoiceRow row;
  if (!out || !provider_feature_choice_row(package_id, feature_id, option_id, index, row)) return 0;
  memset(out, 0, sizeof *out);
  put(out->value, row.value);
  put(out->label, row.label);
  return 1;
}

int diagnostic_get(void*, const char* package_id, const char* feature_id, int index,
                   VexlinLauncherCModDiagnostic* out) {
  ProviderDiagnosticRow row;
  if (!out || !provider_diagnostic_row(package_id, feature_id, index, row)) return 0;
  memset(out, 0, sizeof *out);
  out->severity = 2;
  put(out->resource, row.code);
  put(out->message, row.message);
  put(out->other_package, row.related_package);
  put(out->other_feature, row.related_feature);
  return 1;
}

int resource_get(void*, const char* package_id, const char* feature_id, int index,
                 VexlinLauncherCModResource* out) {
  ProviderResourceRow row;
  if (!out || !provider_feature_resource_row(package_id, feature_id, index, row)) return 0;
  memset(out, 0, sizeof *out);
  put(out->id, row.id);
  put(out->label, row.label);
  put(out->description, row.description);
  put(out->path, row.path);
  put(out->status, row.status);
  put(out->patterns, row.patterns);
  put(out->filter_label, row.file_description);
  out->required = row.required;
  out->valid = row.valid;
  put(out->kind, row.format);
  return 1;
}

const VexlinLauncherCModProvider kProvider = {
    /*user=*/nullptr,
    /*package_count=*/provider_package_count,
    /*package_get=*/package_get,
    /*option_get=*/package_option_get,
    /*choice_get=*/package_choice_get,
    /*version_count=*/provider_version_count,
    /*version_get=*/version_get,
    /*install=*/provider_install,
    /*remove=*/provider_remove,
    /*enable=*/provider_enable,
    /*select=*/provider_select,
    /*set_option=*/provider_set_option,
    /*commit=*/provider_commit,
    /*error=*/provider_error,
    /*feature_count=*/provider_feature_count,
    /*feature_get=*/feature_get,
    /*feature_option_get=*/feature_option_get,
    /*feature_choice_get=*/feature_choice_get,
    /*feature_enable=*/provider_feature_enable,
    /*feature_set_option=*/provider_feature_set_option,
    /*diagnostic_count=*/provider_diagnostic_count,
    /*diagnostic_get=*/diagnostic_get,
    /*extension=*/".snesmod",
    /*label=*/"Ostraveil mod package (.snesmod)",
    /*clear_for_match=*/nullptr,
    /*resource_count=*/provider_feature_resource_count,
    /*resource_get=*/resource_get,
    /*resource_set_path=*/provider_feature_resource_set_path,
    /*load_failure_count=*/nullptr,
    /*load_failure_get=*/nullptr,
    /*hide_concealed=*/0,
    /*async_commit=*/0,
    /*prepare=*/nullptr,
    /*generation=*/nullptr,
};

}  // namespace

namespace Ostraveil {
const VexlinLauncherCModProvider* mod_runtime_launcher_provider() { return &kProvider; }
}  // namespace Ostraveil

const VexlinLauncherCModProvider* snes_mod_runtime_launcher_provider_c() {
  return Ostraveil::provider_catalog_ready() ? &kProvider : nullptr;
}
