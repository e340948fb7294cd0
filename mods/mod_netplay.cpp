// mods/mod_netplay.cpp
//
// The netplay mod-set interface. Every function walks the selection the same way: the selected
// version of each package in the selection, its features in manifest order, each classified as
// simulation, exempt (a presentation-only claim that holds on an allow-listed package) or off.
//
// A presentation-only claim is refused unless the package folder holds nothing but folders and
// manifest.toml files: a link, a special file or a folder that cannot be read all count against
// it, since a claim that cannot be verified must not let a peer run different content.
//
// The adoption switches features through the same steps as the launcher's feature switch and
// option setter (feature entry made explicit, rival plugin claims dropped, the value checked
// against the option), and saves through state.toml's writer, which inside a temporary selection
// writes the player's own choices rather than the adopted ones.
#include "mods/mod_netplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "engine/tier2_capture.h"
#include "mods/mod_export.h"
#include "mods/mod_manifest.h"
#include "mods/mod_registry.h"
#include "mods/mod_state_file.h"
#include "mods/mod_toml.h"
#include "mods/mod_validation.h"

namespace fs = std::filesystem;

namespace Ostraveil {

namespace {

// The comparison accepts a local text of up to 4095 bytes; from 4096 on it answers kCodeTooLarge
// before looking at the host's text.
constexpr size_t kLocalSetLimit = 4096;
// These numbers leave through the C functions and are spelled out again in the header, and the
// wrappers use a literal 3 as the fallback for kCodeOther, so all of these places must change
// together.
constexpr uint32_t kCodeEqual = 0, kCodeMissingPackage = 1, kCodeMissingVersion = 2, kCodeOther = 3,
                   kCodeTooLarge = 4;

std::string package_key(const Package& package) { return package.id + "@" + package.version; }

// Visits every feature of the selected version of every package in the selection, in id order
// and manifest order, with its effective state (recorded in the selection as it is asked).
template <typename Visit>
void walk(Runtime& runtime, Visit&& visit) {
  // The ids are copied first because feature_enabled and the visitor may write to the selection,
  // as the adoption does by switching features. Iterating the live container meanwhile would tie
  // the loop to those changes.
  std::vector<std::string> ids;
  for (const auto& entry : runtime.selection) ids.push_back(entry.first);
  for (const std::string& id : ids) {
    Package* package = selected_package(runtime, id);
    if (!package) continue;
    for (Feature& feature : package->features) visit(*package, feature, feature_enabled(runtime, *package, feature));
  }
}

// The manifest flag is tested first because claim_admissible may scan a folder and prints each
// refusal to stderr; features that make no claim cost nothing and stay quiet. Both later tests
// must pass: the claim has to hold, and the service has to have listed the package.
bool exempt(Runtime& runtime, const Package& package, const Feature& feature) {
  return feature.presentation_only && claim_admissible(runtime, package, feature) &&
         cosmetic_allowed(runtime, package);
}

// Decides whether a feature belongs in the compared text. The exemption is asked last, so disabled
// and engine-owned features trigger no folder scan and no refusal message.
bool simulation(Runtime& runtime, const Package& package, const Feature& feature, bool enabled) {
  return enabled && !package.engine_owned && !exempt(runtime, package, feature);
}

// Builds the canonical text by appending one line per simulation feature. Two peers with the same
// choices must get identical bytes, so the order and the escaping here are part of the comparison.
// An uninitialized runtime and a selection without simulation features both give "(none)\n", never
// an empty string.
std::string effective_set_text(Runtime& runtime) {
  std::string out;
  if (runtime.initialized) {
    walk(runtime, [&](Package& package, Feature& feature, bool enabled) {
      if (!simulation(runtime, package, feature, enabled)) return;
      out += package.id + "@" + package.version + "/" + feature.id;
      std::vector<const Option*> options;
      for (const Option& option : package.options) {
        if (option.feature == feature.id) options.push_back(&option);
      }
      // Sorting by id makes the line independent of the order in which a manifest declares its
      // options; options with equal ids keep their declared order.
      std::stable_sort(options.begin(), options.end(),
                       [](const Option* a, const Option* b) { return a->id < b->id; });
      const FeatureSelection& entry = feature_entry(runtime, package, feature);
      for (const Option* option : options) {
        auto stored = entry.values.find(option->id);
        // An option without a stored value is written with its default, so a player who never
        // touched it matches one who stored that same default explicitly.
        const std::string& value = stored != entry.values.end() ? stored->second : option->default_value;
        out += " " + option->id + "=" + escape_set_value(value);
      }
      out += "\n";
    });
  }
  return out.empty() ? "(none)\n" : out;
}

// One parsed line of the set text. The tokens keep their escaped "option=value" form; whoever uses
// a value must unescape it, and messages can quote the token without risking a line break.
struct SetLine {
  std::string id, version, feature;
  std::vector<std::string> tokens;
};

// A fixed set of ASCII blanks that does not depend on the locale. Each of them is at or below 0x20
// and therefore escaped inside values, so splitting at blanks cannot cut a value written by
// escape_set_value.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The host text's lines that name a feature; the others are passed over.
std::vector<SetLine> read_set_lines(const std::string& host) {
  std::vector<SetLine> lines;
  size_t start = 0;
  // The bound includes host.size() so that a last line without a line feed is still read. After
  // it, start becomes size + 1 and the loop ends; a text that does end in a line feed only yields
  // an extra empty line, which is skipped.
  while (start <= host.size()) {
    size_t end = host.find('\n', start);
    if (end == std::string::npos) end = host.size();
    const std::string line = host.substr(start, end - start);
    start = end + 1;
    if (line.empty() || line == "(none)") continue;
    const size_t at = line.find('@');
    if (at == std::string::npos) continue;
    const size_t slash = line.find('/', at + 1);
    if (slash == std::string::npos) continue;
    SetLine parsed;
    parsed.id = line.substr(0, at);
    parsed.version = line.substr(at + 1, slash - at - 1);
    const std::string rest = line.substr(slash + 1);
    const size_t blank = rest.find(' ');
    // Without a blank, the count is npos and the whole rest becomes the feature id, which is the
    // form of a feature without options.
    parsed.feature = rest.substr(0, blank);
    if (blank != std::string::npos) {
      const std::string words = rest.substr(blank + 1);
      size_t i = 0;
      // Runs of blanks count as one separator, and trailing blanks add no empty token because j
      // then equals i.
      while (i < words.size()) {
        while (i < words.size() && is_blank(words[i])) i++;
        size_t j = i;
        while (j < words.size() && !is_blank(words[j])) j++;
        if (j > i) parsed.tokens.push_back(words.substr(i, j - i));
        i = j;
      }
    }
    lines.push_back(std::move(parsed));
  }
  return lines;
}

// Looks up with find at both levels, so asking for an unknown package or version leaves no empty
// entry behind in runtime.packages. The result points into that container and is not the caller's
// to free.
Package* installed_version(Runtime& runtime, const std::string& id, const std::string& version) {
  auto versions = runtime.packages.find(id);
  if (versions == runtime.packages.end()) return nullptr;
  auto found = versions->second.find(version);
  return found == versions->second.end() ? nullptr : &found->second;
}

bool s_throw_once = false;

// Compares the whole texts first and reads the host's lines only when they differ, to find the
// first thing that cannot be matched here. Nothing is switched or saved. The message stays empty
// for equal sets, and otherwise describes the one problem that decided the code.
uint32_t check_set(Runtime& runtime, const char* host, std::string& message) {
  message.clear();
  if (s_throw_once) {
    // Cleared before the throw so that only one comparison fails; the next one runs normally.
    s_throw_once = false;
    throw std::runtime_error("injected failure");
  }
  if (!host) {
    message = "no set supplied";
    return kCodeOther;
  }
  const std::string local = effective_set_text(runtime);
  if (local.size() >= kLocalSetLimit) {
    message = "local mod set too large to compare";
    return kCodeTooLarge;
  }
  const std::string text = host;
  // This is an exact byte comparison, final line feed included. Two texts that mean the same but
  // are spelled differently go on to the line checks and end in kCodeOther.
  if (text == local) return kCodeEqual;
  // Only what the host asks for is checked. Features that are on here but absent from the host's
  // text cause no specific message and end in the general one below.
  for (const SetLine& line : read_set_lines(text)) {
    auto versions = runtime.packages.find(line.id);
    if (versions == runtime.packages.end() || versions->second.empty()) {
      message = "missing mod: " + line.id;
      return kCodeMissingPackage;
    }
    Package* package = installed_version(runtime, line.id, line.version);
    if (!package) {
      message = line.id + " needs version " + line.version;
      return kCodeMissingVersion;
    }
    if (!find_feature(*package, line.feature)) {
      message = line.id + " has no feature " + line.feature;
      return kCodeOther;
    }
    for (const std::string& token : line.tokens) {
      // The split is at the first '=', since escaping leaves that character alone: "path=a=b" is
      // option "path" with value "a=b".
      const size_t eq = token.find('=');
      if (eq == std::string::npos) continue;
      const std::string option_id = token.substr(0, eq);
      const Option* option = find_option(*package, line.feature, option_id);
      if (!option) {
        message = line.id + " has no option " + option_id;
        return kCodeOther;
      }
      if (!validate_option_value(*option, unescape_set_value(token.substr(eq + 1)), nullptr)) {
        message = token + " not available here";  // as written: one line whatever the value holds
        return kCodeOther;
      }
    }
  }
  // Reached when everything the host names is installed and its values are valid, so the
  // difference lies in the choices alone. adopt_set relies on this case sharing kCodeOther.
  message = "your selection differs; match the host's";
  return kCodeOther;
}

// Makes the local selection follow the host's text in three steps: switch off what counts as
// simulation, apply the host's lines, save. Equal sets return early with nothing changed or saved,
// and a missing package, a missing version or an oversized local set is refused before the first
// switch.
uint32_t adopt_set(Runtime& runtime, const char* host, std::string& message) {
  message.clear();
  if (!host) {
    message = "no set supplied";
    return kCodeOther;
  }
  // The comparison writes to its own string, so its "your selection differs" text does not reach
  // the caller when the adoption then succeeds.
  std::string checked;
  const uint32_t code = check_set(runtime, host, checked);
  if (code == kCodeEqual) return kCodeEqual;
  // kCodeOther lets the adoption go on because it is the code for an ordinary difference in
  // choices, the very case adoption is meant to resolve.
  if (code != kCodeOther) {
    message = checked.substr(0, 95);
    return code;
  }
  // Everything that would count as simulation goes off first, so a feature that is on here but
  // missing from the host's text does not stay on. Engine-owned packages and exempt features keep
  // their state, since they are not part of the compared text.
  walk(runtime, [&](Package& package, Feature& feature, bool) {
    if (package.engine_owned || exempt(runtime, package, feature)) return;
    feature_switch(runtime, package.id, feature.id, false);
  });
  for (const SetLine& line : read_set_lines(host)) {
    // The version has to be chosen before the calls below, which name the package by id only. The
    // entry is created if the package was not in the selection yet.
    if (installed_version(runtime, line.id, line.version)) runtime.selection[line.id].version = line.version;
    if (!feature_switch(runtime, line.id, line.feature, true)) {
      message = "could not enable " + line.id + "/" + line.feature;
      return kCodeOther;
    }
    for (const std::string& token : line.tokens) {
      const size_t eq = token.find('=');
      if (eq == std::string::npos) continue;
      if (!feature_option_store(runtime, line.id, line.feature, token.substr(0, eq),
                              unescape_set_value(token.substr(eq + 1)))) {
        message = "could not set " + token;
        return kCodeOther;
      }
    }
  }
  // Emptied first so that a message found after a failed save comes from that save and not from an
  // earlier call.
  runtime.last_error.clear();
  if (!save_state(runtime, &runtime.last_error)) {
    message = runtime.last_error.empty() ? "could not save the adopted settings" : runtime.last_error;
    return kCodeOther;
  }
  return kCodeEqual;
}

// A row's text field: left empty when the text does not fit with its NUL.
template <size_t N>
bool fits(char (&field)[N], const std::string& text) {
  // N counts the terminating NUL, so a 96-byte field takes at most 95 bytes of text. On refusal
  // the field is not written at all; fill_row has zeroed it beforehand.
  if (text.size() >= N) return false;
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = 0;
  return true;
}

// Unlike fits, this shortens the text to N - 1 bytes. The 192-byte feature list thus holds up to
// 191 bytes, and its last feature id may be incomplete.
template <size_t N>
void cut_into(char (&field)[N], const std::string& text) {
  const size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}

// The id and version identify the package, so a row is refused rather than given a shortened one
// that could name something else. A name that is too long is left blank, and a feature list is
// cut. Zeroing the row first also clears the bytes behind each text.
bool fill_row(SnesModRuntimeRow& row, const Package& package, const std::string& features) {
  std::memset(&row, 0, sizeof row);
  if (!fits(row.package_id, package.id) || !fits(row.version, package.version)) {
    std::memset(&row, 0, sizeof row);
    return false;
  }
  if (!fits(row.name, package.name.empty() ? package.id : package.name)) row.name[0] = 0;
  cut_into(row.features, features);
  return true;
}

// Whether the folder holds nothing but folders and manifest.toml files.
bool only_manifests(const Path& folder) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return false;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return false;
    // symlink_status looks at the link itself. With plain status, a link to a folder or to a
    // manifest would pass as the thing it points to.
    const fs::file_status status = it->symlink_status(error);
    if (error) return false;
    if (status.type() == fs::file_type::directory) {
      if (!only_manifests(it->path())) return false;
    } else if (status.type() != fs::file_type::regular || it->path().filename() != "manifest.toml") {
      return false;
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops without
  // reaching its own error test. Without this check, a listing broken off halfway would count as
  // complete.
  return !error;
}

// Folds only ASCII letters, whatever the locale, which is enough for digests that differ in the
// case of their hexadecimal letters.
bool equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

void netplay_throw_once_for_tests() { s_throw_once = true; }

std::string escape_set_value(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : value) {
    // The unsigned form matters where char is signed: a byte such as 0xC3 would be negative there,
    // pass the "<= 0x20" test and give a bad index into kHex. As written, bytes from 0x80 up are
    // copied unchanged.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '%') {
      out += '%';
      // The high half comes first and the digits are upper case, so each byte has one spelling: a
      // blank (0x20) becomes "%20" and '%' (0x25) becomes "%25".
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescape_set_value(const std::string& text) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    // The test i + 2 < size keeps both digits inside the text, so "%4" at the very end is copied
    // literally.
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
      // For "%20" the digits are 2 and 0, and 2 << 4 | 0 is 32, the blank. The loop's own
      // increment then steps past the third character.
      out += char(digit(text[i + 1]) << 4 | digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Two tests of different scope: the plugin test belongs to the feature and runs on every call,
// while the folder test belongs to the package version and is remembered. A feature without
// plugins depends on the folder alone.
bool claim_admissible(Runtime& runtime, const Package& package, const Feature& feature) {
  for (const std::string& plugin : feature.plugins) {
    const RegisteredPlugin* registered = find_registered_plugin(plugin);
    if (!registered || !registered->activate || !registered->presentation_only) {
      fprintf(stderr,
              "mods: %s/%s claims presentation_only, but this build does not classify plugin '%s' as "
              "presentation -- the claim is refused and the feature is treated as simulation-affecting\n",
              package.id.c_str(), feature.id.c_str(), plugin.c_str());
      return false;
    }
  }
  // The memo keeps the folder verdict under id and version, so the walks do not scan the disk each
  // time. A folder changed after its first scan keeps the old verdict for as long as the entry
  // exists.
  const std::string key = package_key(package);
  auto known = runtime.claim_memo.find(key);
  bool verdict;
  if (known != runtime.claim_memo.end()) {
    verdict = known->second;
  } else {
    // A package without a directory is refused, as there is nothing on disk to verify the claim
    // against.
    verdict = !package.directory.empty() && only_manifests(package.directory);
    runtime.claim_memo[key] = verdict;
  }
  if (!verdict) {
    fprintf(stderr, "mods: %s claims presentation_only but ships files beyond its manifest -- the claim is refused\n",
            package.id.c_str());
  }
  return verdict;
}

// Reads the list as entries separated by ';', each "id@version" or "id@version#digest". An empty
// list admits nothing.
bool cosmetic_allowed(Runtime& runtime, const Package& package) {
  if (runtime.cosmetic_allow.empty() || package.id.empty() || package.version.empty()) return false;
  const std::string key = package_key(package);
  const std::string& list = runtime.cosmetic_allow;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    const std::string_view entry = trim(std::string_view(list).substr(start, end - start));
    start = end + 1;
    if (entry.empty()) continue;
    std::string_view entry_key = entry, entry_digest;
    const size_t hash = entry.find('#');
    if (hash != std::string_view::npos) {
      entry_key = trim(entry.substr(0, hash));
      entry_digest = trim(entry.substr(hash + 1));
    }
    if (entry_key != key) continue;
    // An entry without a digest admits the package by id and version alone, and no digest has to
    // be computed.
    if (entry_digest.empty()) return true;
    std::string digest;
    // A digest that cannot be computed ends the search with a refusal, since the entry asks for
    // exact contents that cannot be confirmed.
    if (!package_digest(runtime, package.id, package.version, digest)) return false;
    // A mismatch does not end the search, so the list may name the same package version several
    // times with different digests.
    if (equal_ignoring_case(digest, std::string(entry_digest))) return true;
  }
  return false;
}

}  // namespace Ostraveil

using namespace Ostraveil;

namespace {

// The callers run this before entering mod_flat_call, so a call that fails or returns early still
// leaves an empty string rather than old bytes. A null buffer or a size of zero is accepted.
void clear_out(char* buffer, uint32_t size) {
  if (buffer && size) buffer[0] = 0;
}

}  // namespace

void snes_mod_runtime_set_cosmetic_allow_c(const char* allow) {
  mod_flat_call("snes_mod_runtime_set_cosmetic_allow_c", 0, [&]() -> int {
    // A null pointer means an empty list, which exempts nothing.
    const std::string text = allow ? allow : "";
    Runtime& runtime = state();
    // Setting the same list again returns here and does not repeat the log line.
    if (text == runtime.cosmetic_allow) return 1;
    runtime.cosmetic_allow = text;
    fprintf(stderr, "mods: cosmetic allowlist = %s\n", text.empty() ? "(nothing exempt)" : text.c_str());
    return 1;
  });
}

size_t snes_mod_runtime_get_cosmetic_allow_c(char* buffer, uint32_t size) {
  clear_out(buffer, size);
  return mod_flat_call("snes_mod_runtime_get_cosmetic_allow_c", size_t(0), [&]() -> size_t {
    copy_out(buffer, size, state().cosmetic_allow);
    // The full length without the NUL is returned whatever the buffer's size, so a caller can tell
    // that the list needs more room.
    return state().cosmetic_allow.size();
  });
}

int snes_mod_runtime_effective_set_c(char* buffer, uint32_t size) {
  clear_out(buffer, size);
  return mod_flat_call("snes_mod_runtime_effective_set_c", 0, [&]() -> int {
    const std::string text = effective_set_text(state());
    copy_out(buffer, size, text);
    return int(text.size());
  });
}

uint32_t snes_mod_runtime_check_set_c(const char* host, char* message, uint32_t size) {
  clear_out(message, size);
  std::string text;
  // Code 3 is also an ordinary answer, so the code alone cannot show whether check_set finished.
  // This flag picks between its message and the one left in last_error.
  bool answered = false;
  // An exception ends in code 3 with the boundary's message, never in the code of equal sets.
  const uint32_t code = mod_flat_call("snes_mod_runtime_check_set_c", uint32_t(3), [&]() -> uint32_t {
    const uint32_t result = check_set(state(), host, text);
    answered = true;
    return result;
  });
  copy_out(message, size, answered ? text : state().last_error);
  return code;
}

uint32_t snes_mod_runtime_adopt_set_c(const char* host, char* message, uint32_t size) {
  clear_out(message, size);
  std::string text;
  // Set only once adopt_set has returned, so an exception partway through reports last_error
  // instead of a half-filled text.
  bool answered = false;
  // An exception ends in code 3 with the boundary's message, never in the code of equal sets.
  const uint32_t code = mod_flat_call("snes_mod_runtime_adopt_set_c", uint32_t(3), [&]() -> uint32_t {
    const uint32_t result = adopt_set(state(), host, text);
    answered = true;
    return result;
  });
  copy_out(message, size, answered ? text : state().last_error);
  return code;
}

int snes_mod_runtime_begin_temporary_c() {
  return mod_flat_call("snes_mod_runtime_begin_temporary_c", 0, [&]() -> int {
    Runtime& runtime = state();
    if (!runtime.initialized) return 0;
    // A second begin keeps the first saved copy; saving again would replace the player's own
    // choices with the temporary ones. Begins are not counted, so a single end closes the
    // temporary selection however often it was begun.
    if (!runtime.temporary_active) {
      runtime.saved_selection = runtime.selection;
      runtime.temporary_active = true;
    }
    return 1;
  });
}

void snes_mod_runtime_end_temporary_c() {
  mod_flat_call("snes_mod_runtime_end_temporary_c", 0, [&]() -> int {
    Runtime& runtime = state();
    if (!runtime.temporary_active) return 0;
    // Resource choices made during the temporary selection are carried into the saved one, and
    // everything else is dropped. This must come before the move below, which replaces the live
    // selection it reads from. Packages and features that the saved copy lacks gain an entry here.
    for (const auto& [package_id, live] : runtime.selection) {
      PackageSelection& saved = runtime.saved_selection[package_id];
      for (const auto& [feature_id, feature] : live.features) saved.features[feature_id].resources = feature.resources;
    }
    runtime.selection = std::move(runtime.saved_selection);
    runtime.saved_selection.clear();
    runtime.temporary_active = false;
    // The committed result and the allow-list belong to the selection that just ended. Both are
    // reset before refresh_validation, so that it runs on the restored state, and a later session
    // has to set its allow-list again.
    runtime.committed = ValidationResult();
    runtime.cosmetic_allow.clear();
    refresh_validation();
    return 1;
  });
}

int snes_mod_runtime_plan_rows_c(SnesModRuntimeRow* rows, int capacity) {
  return mod_flat_call("snes_mod_runtime_plan_rows_c", 0, [&]() -> int {
    Runtime& runtime = state();
    if (!rows || capacity <= 0 || !runtime.initialized) return 0;
    // Grouped per package: the walk visits one package's features back to back.
    std::vector<std::pair<Package*, std::string>> plan;
    walk(runtime, [&](Package& package, Feature& feature, bool enabled) {
      if (!simulation(runtime, package, feature, enabled)) return;
      // Comparing with the last entry is enough to group, given the walk's order. A package with
      // simulation features "a" and "b" becomes one row with "a,b".
      if (plan.empty() || plan.back().first != &package) {
        plan.emplace_back(&package, feature.id);
      } else {
        plan.back().second += "," + feature.id;
      }
    });
    int written = 0;
    for (const auto& [package, features] : plan) {
      if (written == capacity) break;
      // A row that fill_row refuses does not advance the count, so the next package reuses its
      // slot and the returned number covers only usable rows.
      if (fill_row(rows[written], *package, features)) written++;
    }
    return written;
  });
}

int snes_mod_runtime_installed_rows_c(SnesModRuntimeRow* rows, int capacity) {
  return mod_flat_call("snes_mod_runtime_installed_rows_c", 0, [&]() -> int {
    Runtime& runtime = state();
    if (!rows || capacity <= 0 || !runtime.initialized) return 0;
    int written = 0;
    for (const auto& [id, versions] : runtime.packages) {
      for (const auto& [version, package] : versions) {
        // Tested before each write, so exactly capacity rows can be filled and none beyond. Every
        // installed version gets its own row, selected or not, with an empty feature list.
        if (written == capacity) return written;
        if (package.engine_owned) continue;
        if (fill_row(rows[written], package, "")) written++;
      }
    }
    return written;
  });
}

int snes_mod_runtime_have_package_c(const char* id, const char* version, char* name, uint32_t size) {
  clear_out(name, size);
  return mod_flat_call("snes_mod_runtime_have_package_c", 0, [&]() -> int {
    Runtime& runtime = state();
    if (!id) return -1;
    auto versions = runtime.packages.find(id);
    if (versions == runtime.packages.end() || versions->second.empty()) return -1;
    // The name comes from the first version in the container's order, not from the version asked
    // for, so the caller gets a name to show even when the answer is 0.
    const Package& lowest = versions->second.begin()->second;
    copy_out(name, size, lowest.name.empty() ? lowest.id : lowest.name);
    // Without a version, any installed one will do. The answers are -1 for an unknown package, 0
    // for a known package without that version and 1 for a match.
    if (!version || !*version) return 1;
    return versions->second.count(version) ? 1 : 0;
  });
}

int snes_mod_runtime_package_root_c(const char* id, const char* version, char* buffer, uint32_t size) {
  clear_out(buffer, size);
  return mod_flat_call("snes_mod_runtime_package_root_c", 0, [&]() -> int {
    Runtime& runtime = state();
    if (!buffer || size == 0 || !id || !runtime.initialized) return 0;
    Package* package = nullptr;
    // A given version is looked up exactly, selected or not; a null or empty one means the version
    // currently selected.
    if (version && *version) {
      auto versions = runtime.packages.find(id);
      if (versions != runtime.packages.end()) {
        auto found = versions->second.find(version);
        if (found != versions->second.end()) package = &found->second;
      }
    } else {
      package = selected_package(runtime, id);
    }
    if (!package) return 0;
    const std::string directory = package->directory.string();
    // A shortened path would point somewhere else, so it is refused instead of cut. The NUL needs
    // room too: a path of 10 bytes takes a buffer of at least 11.
    if (directory.size() >= size) return 0;
    copy_out(buffer, size, directory);
    return 1;
  });
}

int snes_mod_runtime_missing_files_c(const char* id, char* buffer, uint32_t size) {
  clear_out(buffer, size);
  return mod_flat_call("snes_mod_runtime_missing_files_c", 0, [&]() -> int {
    Runtime& runtime = state();
    if (!id) return 0;
    Package* package = selected_package(runtime, id);
    if (!package || package->resources.empty()) return 0;
    int count = 0;
    std::string listed;
    // Counts features, not files: the first required resource that fails validation settles a
    // feature. Disabled features are looked at as well.
    for (const Feature& feature : package->features) {
      bool missing = false;
      for (const Resource& resource : package->resources) {
        if (resource.feature != feature.id || !resource.required) continue;
        if (!validate_resource_file(resource, resource_path(runtime, *package, feature, resource), nullptr)) {
          missing = true;
          break;
        }
      }
      if (!missing) continue;
      count++;
      const std::string piece = (listed.empty() ? "" : ",") + feature.id;
      // A name that does not fit is left out whole, but still counted. With size 8 and the
      // features "ab", "cdefgh" and "xy", the second would need 2 + 7 + 1 = 10 bytes and is
      // skipped, the third needs 6, and the result is "ab,xy" with a count of 3.
      if (listed.size() + piece.size() + 1 <= size) listed += piece;
    }
    copy_out(buffer, size, listed);
    return count;
  });
}

uint32_t snes_mod_runtime_unapproved_cosmetics_c(char* buffer, uint32_t size) {
  clear_out(buffer, size);
  return mod_flat_call("snes_mod_runtime_unapproved_cosmetics_c", uint32_t(0), [&]() -> uint32_t {
    Runtime& runtime = state();
    std::string text;
    if (runtime.initialized) {
      walk(runtime, [&](Package& package, Feature& feature, bool enabled) {
        // Lists enabled features whose claim holds but whose package the allow-list does not
        // admit, which are the ones a service could still exempt by listing their package.
        if (!enabled || !feature.presentation_only || !claim_admissible(runtime, package, feature)) return;
        if (cosmetic_allowed(runtime, package)) return;
        text += package.id + "@" + package.version + "/" + feature.id + "\n";
      });
    }
    copy_out(buffer, size, text);
    return uint32_t(text.size());
  });
}

uint32_t snes_mod_runtime_exempted_packages_c(char* buffer, uint32_t size) {
  clear_out(buffer, size);
  return mod_flat_call("snes_mod_runtime_exempted_packages_c", uint32_t(0), [&]() -> uint32_t {
    Runtime& runtime = state();
    std::string text;
    if (runtime.initialized) {
      std::vector<Package*> exempted;
      walk(runtime, [&](Package& package, Feature& feature, bool enabled) {
        // The walk keeps a package's features together, so comparing with the last entry lists
        // each package once and spares the remaining features the exemption test.
        if (!enabled || (!exempted.empty() && exempted.back() == &package)) return;
        if (package.engine_owned || exempt(runtime, package, feature)) exempted.push_back(&package);
      });
      for (Package* package : exempted) {
        std::string digest;
        // A package whose digest cannot be computed is still listed, with nothing after the '#'.
        if (!package_digest(runtime, package->id, package->version, digest)) digest.clear();
        text += package->id + "@" + package->version + "#" + digest + "\n";
      }
    }
    copy_out(buffer, size, text);
    return uint32_t(text.size());
  });
}
