// Which packages and features the mod lists show, as one table over a small fake provider:
// the hide flag on and off, packages with mixed, only concealable and no features, null
// records, and a provider missing its feature slots.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_mod_visibility.h"
#include "launcher/launcher_ng_capi.h"

namespace {

struct FakeFeature {
  const char* package;
  bool concealable, enabled;
};

std::vector<FakeFeature> s_features;

VexlinLauncherCModProvider provider_with(int hide) {
  VexlinLauncherCModProvider p{};
  p.feature_count = [](void*) { return int(s_features.size()); };
  p.feature_get = [](void*, int i, VexlinLauncherCModFeature* out) {
    if (i < 0 || i >= int(s_features.size())) return 0;
    memset(out, 0, sizeof(*out));
    strcpy(out->package_id, s_features[size_t(i)].package);
    out->concealable = s_features[size_t(i)].concealable;
    out->enabled = s_features[size_t(i)].enabled;
    return 1;
  };
  p.hide_concealed = hide;
  return p;
}

VexlinLauncherCModPackage package(const char* id) {
  VexlinLauncherCModPackage p{};
  strcpy(p.id, id);
  return p;
}

TEST(LauncherModVisibility, ListingTable) {
  s_features = {{"mixed", true, false}, {"mixed", false, false}, {"hidden", true, true}, {"hidden", true, false}};
  struct Row {
    int hide;
    const char* package;
    int listed;
  };
  const Row rows[] = {
      {0, "mixed", 1}, {0, "hidden", 1}, {0, "empty", 1},
      {1, "mixed", 1}, {1, "hidden", 0}, {1, "empty", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.package) + (row.hide ? " hidden flag" : ""));
    VexlinLauncherCModProvider p = provider_with(row.hide);
    VexlinLauncherCModPackage pkg = package(row.package);
    EXPECT_EQ(launcher_mod_package_listed(&p, &pkg), row.listed);
  }
  // Hide flag 0: a concealable feature is listed only while enabled; hide flag 1: never.
  VexlinLauncherCModProvider shown = provider_with(0), hiding = provider_with(1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&shown), 2);   // "mixed" B and the enabled one
  EXPECT_EQ(launcher_mod_listed_feature_count(&hiding), 1);  // "mixed" B only
  VexlinLauncherCModFeature f{};
  f.concealable = 1;
  f.enabled = 1;
  EXPECT_EQ(launcher_mod_feature_listed(&shown, &f), 1);
  EXPECT_EQ(launcher_mod_feature_listed(&hiding, &f), 0);
  EXPECT_EQ(launcher_mod_feature_concealed(&hiding, &f), 1);
  EXPECT_EQ(launcher_mod_feature_concealed(&shown, &f), 0);
  EXPECT_EQ(launcher_mod_feature_concealed(nullptr, &f), 0);
  EXPECT_EQ(launcher_mod_feature_listed(nullptr, &f), 1);
  // Null records are never listed nor concealed; a provider without feature slots lists all.
  EXPECT_EQ(launcher_mod_feature_listed(&shown, nullptr), 0);
  EXPECT_EQ(launcher_mod_feature_concealed(&hiding, nullptr), 0);
  VexlinLauncherCModPackage hidden = package("hidden");
  EXPECT_EQ(launcher_mod_package_listed(&hiding, nullptr), 1);
  VexlinLauncherCModProvider bare{};
  bare.hide_concealed = 1;
  EXPECT_EQ(launcher_mod_package_listed(&bare, &hidden), 1);
  EXPECT_EQ(launcher_mod_listed_feature_count(&bare), 0);
  EXPECT_EQ(launcher_mod_listed_feature_count(nullptr), 0);
}

}  // namespace
