// launcher/launcher_mod_visibility.h
//
// Which mod packages and features the lists show. A provider may mark features concealable:
// they exist and can be switched on by other means but do not belong in the ordinary list; the
// provider's hide flag says whether concealable features are hidden. The Mods view and the
// lobby's views ask these four functions instead of reading the two flags themselves.
#pragma once

struct VexlinLauncherCModProvider;
struct VexlinLauncherCModFeature;
struct VexlinLauncherCModPackage;

int launcher_mod_feature_concealed(const VexlinLauncherCModProvider* provider, const VexlinLauncherCModFeature* feature);
int launcher_mod_feature_listed(const VexlinLauncherCModProvider* provider, const VexlinLauncherCModFeature* feature);
// A package is hidden only when the provider hides concealable features and every feature of
// the package (at least one) is concealable.
int launcher_mod_package_listed(const VexlinLauncherCModProvider* provider, const VexlinLauncherCModPackage* package);
int launcher_mod_listed_feature_count(const VexlinLauncherCModProvider* provider);
