// tests/launcher/views/launcher_mods_fake.h
//
// An in-process mod provider for the Mods view's window tests: a small catalog of packages and
// features held in plain vectors, the provider table built over it in either shape (package
// interface only, or with the per-feature slots), every call recorded, and refusals on demand.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_model.h"
#include "launcher/views/launcher_mods_view.h"

// The slots copy these strings into the launcher's fixed-size records, so a text longer than its
// field arrives cut. The choices do not travel with the option: only their count does, and each is
// fetched by index.
struct FakeModOption {
  std::string id, label, group, value, description;
  int kind = 0;
  int64_t min = 0, max = 0, step = 1;
  std::vector<std::pair<std::string, std::string>> choices;  // value, label
};
struct FakeModResource {
  std::string id, label, kind = "file", patterns, path;
  bool required = false;
};
// The slots find a feature by its id alone and take the first match, so ids have to differ across
// packages too.
struct FakeModFeature {
  std::string id, package_id, title, group;
  bool enabled = false;
  bool camera = false;
  std::vector<FakeModOption> options;
  std::vector<FakeModResource> resources;
  std::vector<std::string> diagnostics;
};
// version is the selected one, and the version list marks it by comparing texts; it has to be
// among versions for a row to be marked.
struct FakeModPackage {
  std::string id, name, version = "1.0", authors, description, source_url;
  std::vector<std::string> versions;
  bool enabled = false;
  bool removable = true;
  std::vector<FakeModOption> options;
};

// Fill the vectors, call build, and then async if commits should run on the worker. The table's
// functions have no captures and reach this object through the table's user pointer, so it must
// outlive every use of the table.
struct FakeMods {
  std::vector<FakeModPackage> packages;
  std::vector<FakeModFeature> features;
  std::vector<std::string> load_failures;
  std::vector<std::string> calls;     // "install:<path>", "enable:<id>:1", ...
  std::vector<std::string> messages;  // every distinct mods_message seen while drawing
  std::string error;                  // what the error slot returns
  std::string refuse;                 // a call prefix that fails
  int commits = 0;
  std::string detail;          // the feature whose validation rows were last asked for
  int prepare_result = 1;      // with async(): what prepare answers
  int prepares = 0;
  uint64_t generation = 1;
  std::atomic<bool> hold{false};  // the commit waits while set
  std::atomic<bool> commit_entered{false};
  VexlinLauncherCModProvider table{};

  static FakeMods* of(void* u) { return static_cast<FakeMods*>(u); }
  // Records the call before deciding, so refused calls are in the list as well. The prefix is
  // matched from the first character: with refuse at "set:", "set:a:b=1" fails and "fset:a:b=1"
  // goes through. An empty refuse lets everything through.
  bool call(const std::string& text) {
    calls.push_back(text);
    return refuse.empty() || text.compare(0, refuse.size(), refuse) != 0;
  }
  // Drops only a repeat of the newest entry, so A, B, A stays as three entries, and a text shown
  // over several frames can appear more than once.
  void note(const std::string& text) {
    if (!text.empty() && (messages.empty() || messages.back() != text)) messages.push_back(text);
  }
  // Called from the per-frame count slots: what the view shows right now.
  void watch() {
    LauncherModel* m = mods_view_model_for_tests();
    if (!m) return;
    note(m->mods_message);
    note(m->rom_patch_message);
    // Never empty, because of its prefix: with the patch off and no path it reads "patch:off:".
    note(std::string("patch:") + (m->settings.rom_patch_enabled ? "on:" : "off:") + m->settings.rom_patch_path);
  }
  // The asynchronous shape: commits on the worker after a pending prepare.
  void async() {
    // Has to follow build, which clears the whole table and with it these slots.
    table.async_commit = 1;
    table.prepare = [](void* u, const char*) {
      of(u)->prepares++;
      return of(u)->prepare_result;
    };
    table.generation = [](void* u) { return of(u)->generation; };
  }
  // Null for an unknown id. The pointer goes into the vector, so it is good only until a package
  // is added or removed.
  FakeModPackage* package(const char* id) {
    for (FakeModPackage& p : packages)
      if (p.id == id) return &p;
    return nullptr;
  }
  FakeModFeature* feature(const char* id) {
    for (FakeModFeature& f : features)
      if (f.id == id) return &f;
    return nullptr;
  }
  static void fill_option(const FakeModOption& o, VexlinLauncherCModOption* out) {
    snprintf(out->id, sizeof(out->id), "%s", o.id.c_str());
    snprintf(out->label, sizeof(out->label), "%s", o.label.c_str());
    snprintf(out->group, sizeof(out->group), "%s", o.group.c_str());
    snprintf(out->value, sizeof(out->value), "%s", o.value.c_str());
    snprintf(out->description, sizeof(out->description), "%s", o.description.c_str());
    out->kind = o.kind;
    out->min = o.min;
    out->max = o.max;
    out->step = o.step;
    out->choice_count = int(o.choices.size());
  }

  // Returns the table inside this object and starts from a cleared one, so a second call also
  // undoes async. Without features the feature slots stay null, which gives the package-only
  // shape.
  VexlinLauncherCModProvider* build(bool with_features) {
    memset(&table, 0, sizeof(table));
    table.user = this;
    table.package_count = [](void* u) {
      of(u)->watch();
      return int(of(u)->packages.size());
    };
    table.package_get = [](void* u, int i, VexlinLauncherCModPackage* out) {
      FakeMods* f = of(u);
      // 0 tells the launcher there is no such row, and out is left as it was; the other get slots
      // answer the same way.
      if (i < 0 || size_t(i) >= f->packages.size()) return 0;
      const FakeModPackage& p = f->packages[size_t(i)];
      snprintf(out->id, sizeof(out->id), "%s", p.id.c_str());
      snprintf(out->name, sizeof(out->name), "%s", p.name.c_str());
      snprintf(out->version, sizeof(out->version), "%s", p.version.c_str());
      snprintf(out->authors, sizeof(out->authors), "%s", p.authors.c_str());
      snprintf(out->description, sizeof(out->description), "%s", p.description.c_str());
      snprintf(out->source_url, sizeof(out->source_url), "%s", p.source_url.c_str());
      out->enabled = p.enabled;
      out->removable = p.removable;
      out->option_count = int(p.options.size());
      return 1;
    };
    table.option_get = [](void* u, const char* pkg, int i, VexlinLauncherCModOption* out) {
      FakeModPackage* p = of(u)->package(pkg);
      if (!p || i < 0 || size_t(i) >= p->options.size()) return 0;
      fill_option(p->options[size_t(i)], out);
      return 1;
    };
    table.choice_get = [](void* u, const char* pkg, const char* option, int i, VexlinLauncherCModChoice* out) {
      FakeModPackage* p = of(u)->package(pkg);
      if (!p) return 0;
      for (const FakeModOption& o : p->options)
        if (o.id == option && i >= 0 && size_t(i) < o.choices.size()) {
          snprintf(out->value, sizeof(out->value), "%s", o.choices[size_t(i)].first.c_str());
          snprintf(out->label, sizeof(out->label), "%s", o.choices[size_t(i)].second.c_str());
          return 1;
        }
      return 0;
    };
    table.version_count = [](void* u, const char* pkg) {
      FakeModPackage* p = of(u)->package(pkg);
      return p ? int(p->versions.size()) : 0;
    };
    table.version_get = [](void* u, const char* pkg, int i, VexlinLauncherCModVersion* out) {
      FakeModPackage* p = of(u)->package(pkg);
      if (!p || i < 0 || size_t(i) >= p->versions.size()) return 0;
      snprintf(out->version, sizeof(out->version), "%s", p->versions[size_t(i)].c_str());
      // Worked out at each read by comparing with the package's version, so a select shows up at
      // the next read without further bookkeeping.
      out->selected = p->versions[size_t(i)] == p->version;
      return 1;
    };
    // Only records the path; the catalog does not change, so a test that wants a new package in
    // the list adds it itself.
    table.install = [](void* u, const char* path) { return of(u)->call(std::string("install:") + path) ? 1 : 0; };
    // The version goes into the record only: the whole package leaves the catalog, whichever
    // version was named. An id that is not found still answers 1.
    table.remove = [](void* u, const char* pkg, const char* version) {
      FakeMods* f = of(u);
      if (!f->call(std::string("remove:") + pkg + ":" + version)) return 0;
      for (size_t i = 0; i < f->packages.size(); i++)
        if (f->packages[i].id == pkg) f->packages.erase(f->packages.begin() + long(i));
      return 1;
    };
    table.enable = [](void* u, const char* pkg, int on) {
      FakeMods* f = of(u);
      // A refused call returns before the state changes, so the view goes on reading the old
      // value. Once accepted, the id has to name a package in the catalog.
      if (!f->call(std::string("enable:") + pkg + ":" + (on ? "1" : "0"))) return 0;
      f->package(pkg)->enabled = on;
      return 1;
    };
    table.select = [](void* u, const char* pkg, const char* version) {
      FakeMods* f = of(u);
      if (!f->call(std::string("select:") + pkg + ":" + version)) return 0;
      f->package(pkg)->version = version;
      return 1;
    };
    table.set_option = [](void* u, const char* pkg, const char* option, const char* value) {
      FakeMods* f = of(u);
      // Option o of package p set to 3 is recorded as "set:p:o=3". The value is stored as text,
      // just as it was passed.
      if (!f->call(std::string("set:") + pkg + ":" + option + "=" + value)) return 0;
      for (FakeModOption& o : f->package(pkg)->options)
        if (o.id == option) o.value = value;
      return 1;
    };
    table.commit = [](void* u, const char*) {
      FakeMods* f = of(u);
      // Raised before the wait, so a test can tell that the commit has begun while hold still
      // keeps it from ending. Nothing here lowers it again.
      f->commit_entered = true;
      while (f->hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      // Refused commits count too. Like calls, this is a plain member written on the thread that
      // runs the commit, so a test reads both once an asynchronous commit has ended.
      f->commits++;
      return f->call("commit") ? 1 : 0;
    };
    table.error = [](void* u) { return of(u)->error.c_str(); };
    table.load_failure_count = [](void* u) { return int(of(u)->load_failures.size()); };
    table.load_failure_get = [](void* u, int i, VexlinLauncherCModDiagnostic* out) {
      FakeMods* f = of(u);
      if (i < 0 || size_t(i) >= f->load_failures.size()) return 0;
      snprintf(out->message, sizeof(out->message), "%s", f->load_failures[size_t(i)].c_str());
      return 1;
    };
    if (!with_features) return &table;
    table.feature_count = [](void* u) {
      // Both count slots watch, so a message is recorded whichever of the two the view calls.
      of(u)->watch();
      return int(of(u)->features.size());
    };
    table.feature_get = [](void* u, int i, VexlinLauncherCModFeature* out) {
      FakeMods* f = of(u);
      if (i < 0 || size_t(i) >= f->features.size()) return 0;
      const FakeModFeature& x = f->features[size_t(i)];
      snprintf(out->id, sizeof(out->id), "%s", x.id.c_str());
      snprintf(out->package_id, sizeof(out->package_id), "%s", x.package_id.c_str());
      snprintf(out->title, sizeof(out->title), "%s", x.title.c_str());
      snprintf(out->group, sizeof(out->group), "%s", x.group.c_str());
      out->enabled = x.enabled;
      out->camera_controls = x.camera;
      out->option_count = int(x.options.size());
      return 1;
    };
    // The package id is ignored here and in the slots below; the feature's id is enough.
    table.feature_option_get = [](void* u, const char*, const char* feature, int i, VexlinLauncherCModOption* out) {
      FakeModFeature* x = of(u)->feature(feature);
      if (!x || i < 0 || size_t(i) >= x->options.size()) return 0;
      fill_option(x->options[size_t(i)], out);
      return 1;
    };
    table.feature_choice_get = [](void* u, const char*, const char* feature, const char* option, int i,
                                  VexlinLauncherCModChoice* out) {
      FakeModFeature* x = of(u)->feature(feature);
      if (!x) return 0;
      for (const FakeModOption& o : x->options)
        if (o.id == option && i >= 0 && size_t(i) < o.choices.size()) {
          snprintf(out->value, sizeof(out->value), "%s", o.choices[size_t(i)].first.c_str());
          snprintf(out->label, sizeof(out->label), "%s", o.choices[size_t(i)].second.c_str());
          return 1;
        }
      return 0;
    };
    table.feature_enable = [](void* u, const char*, const char* feature, int on) {
      FakeMods* f = of(u);
      if (!f->call(std::string("fenable:") + feature + ":" + (on ? "1" : "0"))) return 0;
      f->feature(feature)->enabled = on;
      return 1;
    };
    table.feature_set_option = [](void* u, const char*, const char* feature, const char* option, const char* value) {
      FakeMods* f = of(u);
      if (!f->call(std::string("fset:") + feature + ":" + option + "=" + value)) return 0;
      for (FakeModOption& o : f->feature(feature)->options)
        if (o.id == option) o.value = value;
      return 1;
    };
    table.diagnostic_count = [](void* u, const char*, const char* feature) {
      // Set before the lookup, so even an unknown feature is noted; each call overwrites it.
      of(u)->detail = feature;
      FakeModFeature* x = of(u)->feature(feature);
      return x ? int(x->diagnostics.size()) : 0;
    };
    table.diagnostic_get = [](void* u, const char*, const char* feature, int i, VexlinLauncherCModDiagnostic* out) {
      FakeModFeature* x = of(u)->feature(feature);
      if (!x || i < 0 || size_t(i) >= x->diagnostics.size()) return 0;
      out->severity = 2;
      snprintf(out->message, sizeof(out->message), "%s", x->diagnostics[size_t(i)].c_str());
      return 1;
    };
    table.resource_count = [](void* u, const char*, const char* feature) {
      FakeModFeature* x = of(u)->feature(feature);
      return x ? int(x->resources.size()) : 0;
    };
    table.resource_get = [](void* u, const char*, const char* feature, int i, VexlinLauncherCModResource* out) {
      FakeModFeature* x = of(u)->feature(feature);
      if (!x || i < 0 || size_t(i) >= x->resources.size()) return 0;
      const FakeModResource& r = x->resources[size_t(i)];
      snprintf(out->id, sizeof(out->id), "%s", r.id.c_str());
      snprintf(out->label, sizeof(out->label), "%s", r.label.c_str());
      snprintf(out->kind, sizeof(out->kind), "%s", r.kind.c_str());
      snprintf(out->patterns, sizeof(out->patterns), "%s", r.patterns.c_str());
      snprintf(out->path, sizeof(out->path), "%s", r.path.c_str());
      out->required = r.required;
      // Any path will do, as no file is looked at. A resource that is not required is also
      // reported as not valid while its path is empty.
      out->valid = !r.path.empty();
      return 1;
    };
    table.resource_set_path = [](void* u, const char*, const char* feature, const char* resource, const char* path) {
      FakeMods* f = of(u);
      // Recorded as "path:f:r=/a/b" for resource r of feature f. Once stored, a path makes
      // resource_get report the resource as valid, and an empty path undoes that.
      if (!f->call(std::string("path:") + feature + ":" + resource + "=" + path)) return 0;
      for (FakeModResource& r : f->feature(feature)->resources)
        if (r.id == resource) r.path = path;
      return 1;
    };
    return &table;
  }
};
