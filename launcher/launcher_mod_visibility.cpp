// launcher/launcher_mod_visibility.cpp
//
// The views ask for every package every frame, so a package's features are read one at a time
// into one record on the stack rather than collected.
#include "launcher/launcher_mod_visibility.h"

#include <cstring>

#include "launcher/launcher_ng_capi.h"

// Gives 1 only when the feature is concealable and the provider's hide flag is set. A null feature
// or a null provider gives 0, so missing data never counts as concealed.
int launcher_mod_feature_concealed(const VexlinLauncherCModProvider* provider, const VexlinLauncherCModFeature* feature) {
  return feature && feature->concealable && provider && provider->hide_concealed ? 1 : 0;
}

// Not the plain opposite of launcher_mod_feature_concealed: while the hide flag is 0, a
// concealable feature is listed only if it is enabled, so a disabled one is neither concealed nor
// listed.
int launcher_mod_feature_listed(const VexlinLauncherCModProvider* provider, const VexlinLauncherCModFeature* feature) {
  if (!feature) return 0;
  if (!feature->concealable) return 1;
  if (provider && provider->hide_concealed) return 0;
  return feature->enabled ? 1 : 0;
}

// Every case that cannot be settled answers 1, so a package disappears only on evidence read from
// its own features.
int launcher_mod_package_listed(const VexlinLauncherCModProvider* provider, const VexlinLauncherCModPackage* package) {
  if (!provider || !provider->feature_count || !provider->feature_get || !package || !provider->hide_concealed) return 1;
  int n = provider->feature_count(provider->user);
  if (n <= 0) return 1;
  bool concealable_seen = false;
  VexlinLauncherCModFeature feature;
  for (int i = 0; i < n; i++) {
    memset(&feature, 0, sizeof(feature));
    // An unreadable row is no evidence either way: it neither keeps the package listed nor helps
    // to hide it.
    if (!provider->feature_get(provider->user, i, &feature)) continue;
    if (strncmp(feature.package_id, package->id, sizeof(package->id)) != 0) continue;
    if (!feature.concealable) return 1;
    concealable_seen = true;
  }
  // Without this flag, a package with no readable feature of its own would be hidden too.
  return concealable_seen ? 0 : 1;
}

// A count of zero or less skips the loop and gives 0.
int launcher_mod_listed_feature_count(const VexlinLauncherCModProvider* provider) {
  if (!provider || !provider->feature_count || !provider->feature_get) return 0;
  int n = provider->feature_count(provider->user);
  int count = 0;
  VexlinLauncherCModFeature feature;
  for (int i = 0; i < n; i++) {
    memset(&feature, 0, sizeof(feature));
    if (!provider->feature_get(provider->user, i, &feature)) continue;
    if (launcher_mod_feature_listed(provider, &feature)) count++;
  }
  return count;
}
