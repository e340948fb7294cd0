// launcher/views/launcher_mod_editors.cpp
//
// Option editors and resource pickers of the Mods view. Values are committed only at a point
// the user chose (a click, a step button, leaving a field after an edit), so the provider never
// sees half-typed text. The editors' state across frames is UI-thread only: the id of the text
// field being edited with its text, and one {value, source text} entry per integer field, so a
// value the provider changes behind the field is picked up again.
#include "launcher/views/launcher_mod_editors.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "launcher/launcher_model.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_mods_view.h"

namespace {

// The array is taken by reference so that N is the field's real size and the zero lands on its own
// last byte. A field filled to the brim loses its last character; a shorter string is unchanged.
template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

// Asks ImGui about the item submitted last, so it has to be called right after the widget it
// describes, before anything else is drawn.
bool hovered_tooltip(const char* description) {
  if (!description || !description[0] || !ImGui::IsItemHovered()) return false;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(420);
  ImGui::TextUnformatted(description);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
  return true;
}

// Zero means that no text field is being edited, and s_text has meaning only while this is
// nonzero. One id and one buffer are enough because ImGui has at most one active item at a time.
ImGuiID s_text_id = 0;
char s_text[128];

// text is the provider's string that value was parsed from, not what the user is typing. Comparing
// it with the current option text is how a change made elsewhere is noticed.
struct IntegerEntry {
  int64_t value = 0;
  std::string text;
};
// Keyed by the widget's full ImGui id, which includes the pushed option and feature ids, so equal
// option ids under different parents keep separate entries.
std::unordered_map<ImGuiID, IntegerEntry> s_integers;

}  // namespace

// Has to run after the provider's getter and before any field is used as a C string, since the
// drawing code hands these fields straight to strcmp, snprintf and ImGui.
void mod_option_terminate(VexlinLauncherCModOption* o) {
  terminate(o->id);
  terminate(o->label);
  terminate(o->description);
  terminate(o->group);
  terminate(o->value);
  terminate(o->default_value);
}

void mod_resource_terminate(VexlinLauncherCModResource* r) {
  terminate(r->id);
  terminate(r->label);
  terminate(r->description);
  terminate(r->path);
  terminate(r->status);
  terminate(r->patterns);
  terminate(r->filter_label);
  terminate(r->kind);
}

// Walks the choices once to find the text for the closed combo and, only while the popup is open,
// a second time to list them. value is written on a click alone, so the caller fills it
// beforehand; clicking the choice already selected also returns true.
bool mod_choice_combo(const VexlinLauncherCModOption& option, char* value, size_t value_size,
                      const std::function<bool(int, VexlinLauncherCModChoice*)>& get) {
  ImGui::TextUnformatted(option.label);
  ImGui::SameLine(260);
  ImGui::SetNextItemWidth(230);
  VexlinLauncherCModChoice choice;
  // Starts as the raw value, so an option whose value matches none of the choices still shows what
  // is stored.
  std::string preview = option.value;
  for (int i = 0; i < option.choice_count; i++) {
    // The record is reused for each index; zeroing it keeps text of the previous choice out of
    // fields the getter leaves unset.
    memset(&choice, 0, sizeof(choice));
    if (!get(i, &choice)) continue;
    terminate(choice.value);
    terminate(choice.label);
    if (strcmp(choice.value, option.value) == 0) {
      preview = choice.label[0] ? choice.label : choice.value;
      break;
    }
  }
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview.c_str())) {
    for (int i = 0; i < option.choice_count; i++) {
      memset(&choice, 0, sizeof(choice));
      if (!get(i, &choice)) continue;
      terminate(choice.value);
      terminate(choice.label);
      const bool selected = strcmp(choice.value, option.value) == 0;
      // The index keeps two choices with the same label from sharing one ImGui id.
      ImGui::PushID(i);
      if (ImGui::Selectable(choice.label, selected)) {
        snprintf(value, value_size, "%s", choice.value);
        changed = true;
      }
      if (selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

// While the field is idle, it shows a fresh copy of the provider's value each frame. Once it
// becomes active, the text moves to s_text, which survives between frames, and out_value is
// written only when the field is left after an edit.
bool draw_mod_text_option(const VexlinLauncherCModOption& option, char* out_value) {
  ImGui::TextUnformatted(option.label);
  ImGui::SameLine(260);
  ImGui::SetNextItemWidth(230);
  // Computed under the same id stack as the InputText call below, so it equals that widget's id
  // before the widget has been drawn.
  const ImGuiID id = ImGui::GetID("##text");
  char shown[128];
  snprintf(shown, sizeof(shown), "%s", option.value);
  // The remembered edit counts only while the field is (or was, last frame) the active one: an
  // id left over from an earlier launcher run must not bring back its text.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (s_text_id == id && g.ActiveId != id && g.ActiveIdPreviousFrame != id) s_text_id = 0;
  char* buffer = s_text_id == id ? s_text : shown;
  ImGui::InputText("##text", buffer, 128);
  // Runs after InputText, so the copy already holds whatever the widget wrote into shown on the
  // frame it became active.
  if (ImGui::IsItemActive() && s_text_id != id) {
    s_text_id = id;
    memcpy(s_text, shown, sizeof(s_text));
  }
  bool committed = false;
  if (ImGui::IsItemDeactivated() && s_text_id == id) {
    if (ImGui::IsItemDeactivatedAfterEdit()) {
      snprintf(out_value, 128, "%s", s_text);
      committed = true;
    }
    // Cleared whether or not the text was edited, so the next frame shows the provider's value
    // again; a refused edit therefore disappears.
    s_text_id = 0;
  }
  return committed;
}

// The whole string has to be a number: "12" gives 12, while "12x", "" and a value beyond 64 bits
// such as "9223372036854775808" give fallback.
int64_t mod_integer_parse(const char* text, int64_t fallback) {
  if (!text || !text[0]) return fallback;
  // strtoll sets errno on overflow but does not clear it on success, so a stale ERANGE would
  // reject a good number.
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (errno == ERANGE || !end || *end != 0 || end == text) return fallback;
  return int64_t(v);
}

// With min -5, max 10 and step 4 the grid is -5, -1, 3, 7. An input of 6 has distance 11 and
// remainder 3, giving 3; an input of 20 is clamped to 10 and then snapped to 7, so max itself is
// reached only when it lies on the grid.
int64_t mod_integer_snap(int64_t v, int64_t min, int64_t max, int64_t step) {
  if (step <= 0) step = 1;
  if (v > max) v = max;
  // Clamping to min last guarantees v >= min even if a provider sends min above max, and the
  // unsigned distance below depends on that.
  if (v < min) v = min;
  // v >= min here, so the distance fits in 64 unsigned bits even across the whole range.
  const uint64_t distance = uint64_t(v) - uint64_t(min);
  const uint64_t off = distance % uint64_t(step);
  return int64_t(uint64_t(v) - off);
}

// The entry holds the number while the user types, since InputScalar needs storage that outlives
// the frame. Nothing reaches out_value until a commit, and the committed number is always snapped.
bool draw_mod_integer_option(const VexlinLauncherCModOption& option, char* out_value) {
  ImGui::TextUnformatted(option.label);
  ImGui::SameLine(260);
  ImGui::SetNextItemWidth(230);
  const ImGuiID id = ImGui::GetID("##integer");
  IntegerEntry& entry = s_integers[id];
  // Parses again only when the provider's text has changed; doing it every frame would overwrite
  // the number being typed. Text that is no number counts as min.
  if (entry.text != option.value) {
    int64_t v = mod_integer_parse(option.value, option.min);
    if (v > option.max) v = option.max;
    if (v < option.min) v = option.min;
    entry.value = v;
    entry.text = option.value;
  }
  const int64_t step = option.step > 0 ? option.step : 1;
  const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &entry.value, &step, nullptr, "%lld");
  // Typing changes the value while the field is active, which is no commit. It commits when the
  // item is left after an edit, or when the value changed without the item being active.
  const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive());
  if (!commit) return false;
  entry.value = mod_integer_snap(entry.value, option.min, option.max, step);
  snprintf(out_value, 128, "%lld", static_cast<long long>(entry.value));
  // Remembering the text just sent avoids a new parse if the provider stores it as is. If it keeps
  // another value, the texts differ on the next draw and the provider's value wins.
  entry.text = out_value;
  return true;
}

// Picks the editor by kind: 0 is a checkbox, 1 a choice list, 3 a text field, and any other kind
// an integer. Each editor only reports a new value; storing it happens once, at the end.
void draw_mod_feature_option(LauncherModel* model, const VexlinLauncherCModFeature& feature,
                             const VexlinLauncherCModOption& option) {
  if (!model || !model->descriptor.mods) return;
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  // The editors use fixed labels such as "##text" and "##integer", so this id is what separates
  // the options of one feature.
  ImGui::PushID(option.id);
  char value[128];
  snprintf(value, sizeof(value), "%s", option.value);
  const bool locked = option.locked != 0;
  if (locked) ImGui::BeginDisabled();
  bool changed = false;
  if (option.kind == 0) {
    bool on = strcmp(option.value, "true") == 0;
    if (ImGui::Checkbox(option.label, &on)) {
      snprintf(value, sizeof(value), "%s", on ? "true" : "false");
      changed = true;
    }
  } else if (option.kind == 1) {
    changed = mod_choice_combo(option, value, sizeof(value), [&](int index, VexlinLauncherCModChoice* choice) {
      // Without this slot no choice is returned, and the combo shows the raw value over an empty
      // list.
      return mods->feature_choice_get &&
             mods->feature_choice_get(mods->user, feature.package_id, feature.id, option.id, index, choice);
    });
  } else if (option.kind == 3) {
    changed = draw_mod_text_option(option, value);
  } else {
    changed = draw_mod_integer_option(option, value);
  }
  if (locked) ImGui::EndDisabled();
  hovered_tooltip(option.description);
  if (!locked && changed) {
    if (!mods->feature_set_option ||
        !mods->feature_set_option(mods->user, feature.package_id, feature.id, option.id, value))
      mod_set_provider_error(model);
    // Runs after a refused change as well as an accepted one.
    mod_bios_recheck(model);
  }
  ImGui::PopID();
}

std::vector<std::string> mod_split_patterns(const char* patterns) {
  std::vector<std::string> out;
  if (!patterns) return out;
  std::string piece;
  for (const char* p = patterns;; p++) {
    // The terminating zero counts as a separator too, so the last piece is stored before the loop
    // ends: "*.bin,,*.img" gives "*.bin" and "*.img".
    if (*p == ',' || *p == 0) {
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
      if (*p == 0) break;
    } else {
      piece += *p;
    }
  }
  return out;
}

bool mod_resource_is_folder(const VexlinLauncherCModResource& resource) {
  return strcmp(resource.kind, "directory") == 0 || strcmp(resource.kind, "folder") == 0;
}

// done, which may be empty, sees three outcomes: a null path when nothing was picked, a path with
// ok false when the provider refused it (its error is already set), and a path with ok true when
// it was stored.
void pick_mod_feature_resource(LauncherModel* model, const char* package_id, const char* feature_id,
                               const VexlinLauncherCModResource& resource, ModResourceDone done) {
  if (!model || !model->descriptor.mods || !model->descriptor.mods->resource_set_path) return;
  // The callback may run after the caller's record is gone, so it captures strings by value. The
  // model is captured as a bare pointer and has to outlive the request.
  std::string package(package_id ? package_id : ""), feature(feature_id ? feature_id : "");
  std::string id(resource.id), label(resource.label);
  auto complete = [model, package, feature, id, label, done](const char* path) {
    bool ok = false;
    VexlinLauncherCModProvider* mods = model->descriptor.mods;
    if (path && mods && mods->resource_set_path) {
      if (mods->resource_set_path(mods->user, package.c_str(), feature.c_str(), id.c_str(), path)) {
        char text[256];
        snprintf(text, sizeof(text), "%s verified. Changes apply on PLAY.", label.c_str());
        mod_set_message(model, text);
        ok = true;
      } else {
        mod_set_provider_error(model);
      }
    }
    if (done) done(path, ok);
  };
  if (mod_resource_is_folder(resource)) ui_pick_folder(model, resource.label, complete);
  else ui_pick_file(model, resource.label, mod_split_patterns(resource.patterns), resource.filter_label, complete);
}

// Asks for one file at a time: the completion of each pick calls this function again from the next
// index. With resources 1 and 3 required and empty, it asks for 1, then for 3. A cancelled pick
// ends the chain with a message; a refused one ends it with the provider's error left in place.
void prompt_missing_mod_resources(LauncherModel* model, const char* package_id, const char* feature_id,
                                  int start_index) {
  if (!model || !model->descriptor.mods) return;
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  if (!mods->resource_count || !mods->resource_get || !mods->resource_set_path) return;
  const int n = mods->resource_count(mods->user, package_id, feature_id);
  VexlinLauncherCModResource resource;
  for (int i = start_index < 0 ? 0 : start_index; i < n; i++) {
    memset(&resource, 0, sizeof(resource));
    if (!mods->resource_get(mods->user, package_id, feature_id, i, &resource)) continue;
    mod_resource_terminate(&resource);
    // Only a required resource with no path at all counts as missing; one whose path is set but
    // not valid is not asked for here.
    if (!resource.required || resource.path[0]) continue;
    std::string package(package_id ? package_id : ""), feature(feature_id ? feature_id : "");
    std::string label(resource.label);
    pick_mod_feature_resource(model, package_id, feature_id, resource,
                              [model, package, feature, label, i](const char* path, bool ok) {
                                if (ok) {
                                  prompt_missing_mod_resources(model, package.c_str(), feature.c_str(), i + 1);
                                } else if (!path) {
                                  char text[256];
                                  snprintf(text, sizeof(text), "%s not selected. Select it under Files before PLAY.",
                                           label.c_str());
                                  mod_set_message(model, text);
                                }
                              });
    // Stops after one request; the rest of the list is handled by the callback, so two pickers are
    // never requested by the same pass.
    return;
  }
}
