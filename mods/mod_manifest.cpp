// mods/mod_manifest.cpp
//
// The manifest reader: one pass over the lines fills the package's records section by section,
// then the whole-package checks run in a fixed order, so the same manifest always fails with the
// same message. The version is checked like an id because it becomes a folder name under the
// mods root: "../x" or "/abs" there would place (or, when replacing, delete) a folder elsewhere.
#include "mods/mod_manifest.h"

#include <cstdio>
#include <set>
#include <vector>

#include "mods/mod_fs.h"
#include "mods/mod_toml.h"

namespace Ostraveil {

// Decides whether text can serve as an id, with two tests: the length and end characters first,
// then each character against the set. Since '.' is refused at both ends, "." and ".." fail here,
// and no slash is in the set. Upper-case letters are refused, so "Foo" fails where "foo" passes.
bool valid_id(std::string_view text) {
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

// Works like valid_id with other limits: upper-case letters and '+' are accepted and the length
// stops at 31. "1.10.0-rc1+b2" passes, while "1..2" fails on the search for ".." although its ends
// are fine.
bool valid_version(std::string_view text) {
  if (text.empty() || text.size() > 31 || text.front() == '.' || text.back() == '.') return false;
  if (text.find("..") != std::string_view::npos) return false;
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '+' || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Two spellings mean the same thing. The comparison is exact, so any other text, the empty default
// included, counts as a file resource; check_resources relies on this when it fills in file
// patterns.
bool resource_is_directory(const Resource& resource) {
  return resource.format == "directory" || resource.format == "folder";
}

// Each case only sets problem, and the single exit below joins it to the option's label, as in
// "Speed is outside its allowed range". check_options runs every manifest default through here, so
// a default obeys the same rule as any other value passed in.
bool validate_option_value(const Option& option, const std::string& value, std::string* error) {
  const char* problem = nullptr;
  switch (option.type) {
    case kOptionBoolean:
      if (value != "true" && value != "false") problem = " must be true or false";
      break;
    case kOptionChoice: {
      bool known = false;
      // Walks the whole list without stopping early. An option with no choices leaves known false,
      // so every value is refused.
      for (const OptionChoice& choice : option.choices) known = known || choice.value == value;
      if (!known) problem = " has an unknown choice";
      break;
    }
    default: {  // integer
      int64_t number = 0;
      // The order of these tests matters: number >= min makes the unsigned subtraction below
      // meaningful, and step > 0 keeps the remainder from dividing by zero. A manifest may write
      // any step that parses; zero or less is caught here.
      bool ok = parse_int(value, number) && number >= option.min && number <= option.max &&
                option.step > 0;
      if (ok) {
        // number - min cannot overflow in unsigned arithmetic: min <= number.
        const uint64_t offset = uint64_t(number) - uint64_t(option.min);
        // Steps are counted from min, not from zero. With min -10, max 10 and step 5, the value 5
        // gives offset 15 and passes; 7 gives offset 17, remainder 2, and fails.
        ok = offset % uint64_t(option.step) == 0;
      }
      if (!ok) problem = " is outside its allowed range";
      break;
    }
  }
  if (!problem) return true;
  if (error) *error = option.label + problem;
  return false;
}

namespace {

// Which kind of section the reader is in. kTop holds only until the first header and no header
// leads back to it, so the package's own keys must stand before every [[section]].
enum class Section { kTop, kTarget, kFeature, kOption, kChoice, kPlugin, kResource, kVariant, kPatch };

// Used for digests: 64 digits for a SHA-256, 40 for a SHA-1. Only lower case passes, so a digest
// written with A to F is refused rather than converted.
bool is_hex(std::string_view text, size_t length) {
  if (text.size() != length) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// An id as a message shows it: at most 100 characters, control bytes as "?".
std::string printable_id(std::string_view id) {
  std::string out;
  // The cast to unsigned char matters where char is signed: without it bytes from 0x80 up would be
  // negative, compare below 0x20 and turn into "?". They are passed through unchanged.
  for (const char c : id.substr(0, 100)) out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  // The mark comes on top of the 100 characters, so an id of 120 bytes is shown as 103.
  if (id.size() > 100) out += "...";
  return out;
}

// One manifest read: the reader's state between lines.
struct ManifestReader {
  // Borrows both the package and the message, which must outlive the reader. The message pointer
  // may be null; fail copes with that.
  ManifestReader(Package& out, std::string* message) : package(out), error(message) {}
  Package& package;
  std::string* error;
  Section section = Section::kTop;
  PackageTarget* target = nullptr;  // set by a "target" header only
  // A plugin has no record of its own in the package, so its two keys wait here until flush_plugin
  // moves the id into the feature's list.
  std::string plugin_feature, plugin_id;
  // Counted separately because the ids end up spread over the features, so no single list has the
  // total that the limit applies to.
  size_t plugins = 0;  // [[plugin]] sections so far

  // Returns false so that a check can report and leave in one statement. It replaces whatever text
  // the message held.
  bool fail(const std::string& message) {
    if (error) *error = message;
    return false;
  }

  // Ends the current [[plugin]] section. It must run before the next header is handled and once
  // more at the end of the text, or the last plugin would be lost. A section that set neither key
  // adds nothing.
  bool flush_plugin() {
    if (plugin_feature.empty() && plugin_id.empty()) return true;
    // The search sees only the features read so far, so a plugin has to come after the feature it
    // names. Options, resources, patches and variants are matched at the end of the read and may
    // stand in any order.
    Feature* feature = find_feature(package, plugin_feature);
    if (!feature || !valid_id(plugin_id)) return fail("plugin has an invalid feature or id");
    feature->plugins.push_back(plugin_id);
    plugin_feature.clear();
    plugin_id.clear();
    return true;
  }

  // One more record of a kind, within what a package may hold.
  bool room(size_t count, size_t most, const char* what) {
    // Called before the record is added, so count is what exists already: with a limit of 64, the
    // 64th target sees 63 and passes, the 65th sees 64 and fails.
    if (count < most) return true;
    return fail("manifest declares more than " + std::to_string(most) + " " + what);
  }

  // Opens a new section: finishes a pending plugin, checks the limit, then appends an empty
  // record. key() afterwards writes to the last record of the matching list, so section and list
  // have to change together.
  bool header(std::string_view name) {
    if (section == Section::kPlugin && !flush_plugin()) return false;
    // Dropped at every header, because adding another target may move the vector's storage and
    // leave the old pointer dangling.
    target = nullptr;
    if (name == "target") {
      if (!room(package.targets.size(), kManifestMaxTargets, "targets")) return false;
      section = Section::kTarget;
      package.targets.emplace_back();
      target = &package.targets.back();
    } else if (name == "feature") {
      if (!room(package.features.size(), kManifestMaxFeatures, "features")) return false;
      section = Section::kFeature;
      package.features.emplace_back();
    } else if (name == "option") {
      if (!room(package.options.size(), kManifestMaxOptions, "options")) return false;
      section = Section::kOption;
      package.options.emplace_back();
    } else if (name == "option.choice") {
      // A choice has no key naming its option; it belongs to the last option declared, even when
      // other sections stand between them. Without an earlier option there would be no back() to
      // attach it to.
      if (package.options.empty()) return fail("option.choice appears before option");
      // The limit counts the choices of this one option, so each option starts again from zero.
      if (!room(package.options.back().choices.size(), kManifestMaxChoices, "choices for one option")) return false;
      section = Section::kChoice;
      package.options.back().choices.emplace_back();
    } else if (name == "plugin") {
      if (!room(plugins, kManifestMaxPlugins, "plugins")) return false;
      plugins++;
      // Both names fill the same list and share one limit, and the record does not keep which name
      // was used.
      section = Section::kPlugin;
    } else if (name == "resource" || name == "external_rom") {
      if (!room(package.resources.size(), kManifestMaxResources, "resources")) return false;
      section = Section::kResource;
      package.resources.emplace_back();
    } else if (name == "variant") {
      if (!room(package.variants.size(), kManifestMaxVariants, "variants")) return false;
      section = Section::kVariant;
      package.variants.emplace_back();
    } else if (name == "patch") {
      if (!room(package.patches.size(), kManifestMaxPatches, "patches")) return false;
      section = Section::kPatch;
      package.patches.emplace_back();
    } else {
      // An unknown section ends the read instead of being skipped, so a misspelt header is
      // reported.
      return fail("unsupported manifest section [[" + std::string(name) + "]]");
    }
    return true;
  }

  // A key of the current section; false when the section does not list it or its value does not
  // have the key's form or fails its check.
  bool key(std::string_view key, std::string_view value) {
    // Every back() and the target pointer below are valid because header() appended a record
    // before it set the section. Most checks that compare one field with another wait for
    // check_package, since keys may come in any order within their section.
    switch (section) {
      case Section::kTop: return top_key(key, value);
      case Section::kTarget:
        if (key == "game_id") return parse_string(value, target->game_id);
        if (key == "rom_sha256") return parse_string(value, target->rom_sha256);
        return false;
      case Section::kFeature: return feature_key(package.features.back(), key, value);
      case Section::kOption: return option_key(package.options.back(), key, value);
      case Section::kChoice: {
        OptionChoice& choice = package.options.back().choices.back();
        if (key == "value") return parse_string(value, choice.value);
        if (key == "label") return parse_string(value, choice.label);
        return false;
      }
      case Section::kPlugin:
        if (key == "feature") return parse_string(value, plugin_feature);
        if (key == "id") return parse_string(value, plugin_id);
        return false;
      case Section::kResource: return resource_key(package.resources.back(), key, value);
      case Section::kVariant: return variant_key(package.variants.back(), key, value);
      case Section::kPatch: {
        PatchDecl& patch = package.patches.back();
        if (key == "feature") return parse_string(value, patch.feature);
        if (key == "id") return parse_string(value, patch.id);
        if (key == "file") return parse_string(value, patch.file);
        if (key == "target_sha256") return parse_string(value, patch.target_sha256);
        return false;
      }
    }
    // Every enumerator returns inside the switch; this covers only a section value without a case.
    return false;
  }

  bool top_key(std::string_view key, std::string_view value) {
    if (key == "format_version") {
      int64_t version = 0;
      // Only 1 is accepted. A manifest that leaves the key out keeps the record's initial 0 and is
      // refused later by check_package.
      if (!parse_int(value, version) || version != 1) return false;
      package.format_version = 1;
      return true;
    }
    if (key == "id") return parse_string(value, package.id);
    if (key == "version") return parse_string(value, package.version);
    if (key == "name") return parse_string(value, package.name);
    if (key == "author") return parse_string(value, package.author);
    if (key == "description") return parse_string(value, package.description);
    if (key == "license") return parse_string(value, package.license);
    std::string text;
    // These two keys are accepted but not stored. resolver must have exactly the value
    // "declarative"; for save_compatibility any string will do.
    if (key == "resolver") return parse_string(value, text) && text == "declarative";
    if (key == "save_compatibility") return parse_string(value, text);
    return false;
  }

  static bool feature_key(Feature& feature, std::string_view key, std::string_view value) {
    if (key == "id") return parse_string(value, feature.id);
    if (key == "name") return parse_string(value, feature.name);
    if (key == "description") return parse_string(value, feature.description);
    if (key == "group") return parse_string(value, feature.group);
    if (key == "default_enabled") return parse_bool(value, feature.default_enabled);
    if (key == "presentation_only") return parse_bool(value, feature.presentation_only);
    return false;
  }

  static bool option_key(Option& option, std::string_view key, std::string_view value) {
    if (key == "feature") return parse_string(value, option.feature);
    if (key == "id") return parse_string(value, option.id);
    if (key == "label") return parse_string(value, option.label);
    if (key == "description") return parse_string(value, option.description);
    if (key == "group") return parse_string(value, option.group);
    // The type is translated at once, and an unknown word fails the line. Without this key the
    // option stays boolean, the record's initial type.
    if (key == "type") {
      std::string type;
      if (!parse_string(value, type)) return false;
      if (type == "boolean") option.type = kOptionBoolean;
      else if (type == "choice") option.type = kOptionChoice;
      else if (type == "integer") option.type = kOptionInteger;
      else return false;
      return true;
    }
    // The default may be written as a string, a boolean or an integer, tried in that order, and is
    // kept as text in each case: true becomes "true", 5 becomes "5". Whether it suits the option
    // is decided in check_options, when type, min, max and step are all known.
    if (key == "default") {
      bool flag = false;
      int64_t number = 0;
      if (parse_string(value, option.default_value)) return true;
      if (parse_bool(value, flag)) {
        option.default_value = flag ? "true" : "false";
        return true;
      }
      if (parse_int(value, number)) {
        option.default_value = std::to_string(number);
        return true;
      }
      return false;
    }
    if (key == "min") return parse_int(value, option.min);
    if (key == "max") return parse_int(value, option.max);
    if (key == "step") return parse_int(value, option.step);
    return false;
  }

  // The text keys only choose a destination, so one parse_string call serves them all. The chain
  // includes keys for which check_resources later demands a fixed form, such as the digests.
  static bool resource_key(Resource& resource, std::string_view key, std::string_view value) {
    std::string* text = nullptr;
    if (key == "feature") text = &resource.feature;
    else if (key == "id") text = &resource.id;
    else if (key == "label") text = &resource.label;
    else if (key == "description") text = &resource.description;
    else if (key == "format") text = &resource.format;
    else if (key == "identity") text = &resource.identity;
    else if (key == "normalized_sha1") text = &resource.normalized_sha1;
    else if (key == "sha256") text = &resource.sha256;
    else if (key == "normalized_sha256") text = &resource.normalized_sha256;
    else if (key == "shared_key") text = &resource.shared_key;
    else if (key == "file_patterns") text = &resource.file_patterns;
    else if (key == "file_description") text = &resource.file_description;
    if (text) return parse_string(value, *text);
    // A written size must be at least 1, because 0 in the record means that any size will do; that
    // is expressed by leaving the key out.
    if (key == "size") return parse_int(value, resource.size) && resource.size >= 1;
    if (key == "required") return parse_bool(value, resource.required);
    return false;
  }

  // Reads "address=byte", both sides in hexadecimal, split at the first '='. It checks no ranges:
  // each caller sets its own limits on the two numbers.
  static bool split_pair(std::string_view text, uint32_t& left, uint32_t& right) {
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    return parse_hex_u32(text.substr(0, eq), left) && parse_hex_u32(text.substr(eq + 1), right);
  }

  static bool variant_key(VariantDecl& variant, std::string_view key, std::string_view value) {
    std::string* text = nullptr;
    if (key == "feature") text = &variant.feature;
    else if (key == "id") text = &variant.id;
    else if (key == "display_name") text = &variant.display_name;
    else if (key == "module") text = &variant.module;
    else if (key == "save_namespace") text = &variant.save_namespace;
    else if (key == "selector_group") text = &variant.selector_group;
    else if (key == "source_rom") text = &variant.source_rom;
    else if (key == "patch") text = &variant.patch;
    if (text) return parse_string(value, *text);
    if (key == "selector_order") return parse_int(value, variant.selector_order);
    if (key == "selector_wram") {
      std::string pair;
      uint32_t address = 0, byte = 0;
      if (!parse_string(value, pair) || !split_pair(pair, address, byte)) return false;
      // The address is an offset into the 128 KB of SNES work RAM, so 0x1FFFF is the last one
      // allowed. The byte's limit makes the narrowing below lossless. Nothing is stored until both
      // have passed, so selector_wram is true only with a usable pair.
      if (address >= 0x20000 || byte >= 0x100) return false;
      variant.selector_wram = true;
      variant.selector_wram_address = address;
      variant.selector_wram_value = uint8_t(byte);
      return true;
    }
    if (key == "boot_pokes") {
      std::string list;
      if (!parse_string(value, list)) return false;
      // A repeated key replaces the earlier list instead of adding to it.
      variant.boot_pokes.clear();
      std::string_view rest = list;
      // Takes one comma-separated piece per turn. Empty pieces are skipped, so a trailing comma is
      // harmless: rest becomes empty, the next turn finds neither a piece nor a comma, and the
      // loop ends. An empty string gives no pokes. The views point into list, which outlives the
      // loop.
      while (true) {
        const size_t comma = rest.find(',');
        const std::string_view piece = trim(rest.substr(0, comma));
        if (!piece.empty()) {
          uint32_t address = 0, byte = 0;
          // Addresses here are full 24-bit ones, up to 0xFFFFFF, unlike the work RAM offsets of
          // selector_wram.
          if (!split_pair(piece, address, byte) || address >= 0x1000000 || byte > 0xFF) return false;
          // Tested before adding, so eight pokes fit and a ninth fails the whole field. Skipped
          // empty pieces do not count.
          if (variant.boot_pokes.size() == 8) return false;
          variant.boot_pokes.push_back({address, uint8_t(byte)});
        }
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
      }
      return true;
    }
    // The value goes to parse_hex_u32 directly, without the parse_string step of the two keys
    // above. The limit is again 24 bits.
    if (key == "boot_entry") return parse_hex_u32(value, variant.boot_entry) && variant.boot_entry < 0x1000000;
    return false;
  }

  // Runs once after the last line. A plugin section at the end of the text has no header after it
  // to flush it, so that happens first; the rest goes from the package's own fields to the records
  // that refer to its features.
  bool check_package() {
    if (section == Section::kPlugin && !flush_plugin()) return false;
    // An id that is there but unusable is named as such: "missing" sent authors looking for a
    // field they had written.
    if (!package.id.empty() && !valid_id(package.id)) {
      return fail("manifest has an invalid package id '" + printable_id(package.id) +
                  "' (1 to 96 of a-z, 0-9, '-', '.', '_', not starting or ending with '.')");
    }
    if (package.format_version != 1 || package.id.empty() || package.version.empty() || package.name.empty() ||
        package.targets.empty() || package.features.empty()) {
      return fail("manifest is missing required package fields");
    }
    if (!valid_version(package.version)) return fail("manifest has an invalid version");
    for (const PackageTarget& t : package.targets) {
      if (t.game_id.empty() || !is_hex(t.rom_sha256, 64)) return fail("manifest has an invalid target");
    }
    std::set<std::string> feature_ids;
    for (const Feature& f : package.features) {
      // insert(...).second is false when the id is already in the set, which makes this one
      // condition both the record and the duplicate check. Unique ids matter because find_feature
      // returns the first match.
      if (!valid_id(f.id) || f.name.empty() || !feature_ids.insert(f.id).second) {
        return fail("manifest has an invalid or duplicate feature");
      }
    }
    // The && chain stops at the first failing group, so its message is the one reported. Variants
    // come last because they refer to resources and patches.
    return check_options() && check_resources() && check_patches() && check_variants();
  }

  bool check_options() {
    std::set<std::pair<std::string, std::string>> seen;
    // An option is identified by feature and id together: two features may each have an option
    // "speed", but one feature may not have it twice.
    for (const Option& option : package.options) {
      if (!find_feature(package, option.feature) || !valid_id(option.id) || option.label.empty() ||
          !seen.insert({option.feature, option.id}).second) {
        // Unlike fail, this keeps a text that is already in the message.
        if (error && error->empty()) *error = "manifest has an invalid option";
        return false;
      }
      // An option without a "default" key is checked with the record's initial "false". That suits
      // a boolean; a choice option then needs a choice whose value is "false".
      if (!validate_option_value(option, option.default_value, error)) return false;
      if (option.type == kOptionChoice) {
        bool ok = !option.choices.empty();
        for (const OptionChoice& choice : option.choices) {
          ok = ok && !choice.value.empty() && !choice.label.empty();
        }
        if (!ok) return fail("choice option has no valid choices");
      }
    }
    return true;
  }

  bool check_resources() {
    std::set<std::pair<std::string, std::string>> seen;
    // Not const, because the loop also fills in the missing file patterns and descriptions that a
    // file chooser would need.
    for (Resource& r : package.resources) {
      // Optional fields are checked only when present. A shared key need not be unique: several
      // resources may carry the same one and so use one path.
      if ((!r.shared_key.empty() && !valid_id(r.shared_key)) ||
          (!r.normalized_sha256.empty() && !is_hex(r.normalized_sha256, 64))) {
        return fail("manifest has an invalid shared resource key or sha256");
      }
      if (!find_feature(package, r.feature) || !valid_id(r.id) || r.label.empty() ||
          !seen.insert({r.feature, r.id}).second) {
        return fail("manifest has an invalid resource");
      }
      if (!r.normalized_sha1.empty() && !is_hex(r.normalized_sha1, 40)) {
        return fail("manifest has an invalid resource sha1");
      }
      if (!r.sha256.empty() && !is_hex(r.sha256, 64)) return fail("manifest has an invalid resource sha256");
      // The defaults depend on the format and never replace what the manifest gave. A directory
      // resource gets none; any other format, an empty one included, accepts every file name.
      if (r.format == "n64") {
        if (r.file_patterns.empty()) r.file_patterns = "*.z64,*.v64,*.n64";
        if (r.file_description.empty()) r.file_description = "Nintendo 64 ROM";
      } else if (!resource_is_directory(r)) {
        if (r.file_patterns.empty()) r.file_patterns.assign(1, '*');  // not "= \"*\"": g++ 12 warns wrongly
        if (r.file_description.empty()) r.file_description = "Owner resource";
      }
    }
    return true;
  }

  bool check_patches() {
    std::set<std::pair<std::string, std::string>> seen;
    for (const PatchDecl& p : package.patches) {
      // Keeps the name relative: no leading slash or backslash, no ':' as in a drive prefix, and
      // no ".." anywhere. The last test is on plain text, so a name such as "a..b" is refused too.
      const bool file_ok = !p.file.empty() && p.file.find("..") == std::string::npos &&
                           p.file[0] != '/' && p.file[0] != '\\' &&
                           p.file.find(':') == std::string::npos;
      if (!file_ok || !find_feature(package, p.feature) || !valid_id(p.id) ||
          !seen.insert({p.feature, p.id}).second) {
        return fail("manifest has an invalid patch");
      }
      if (!p.target_sha256.empty() && !is_hex(p.target_sha256, 64)) {
        return fail("manifest has an invalid patch target_sha256");
      }
    }
    return true;
  }

  bool check_variants() {
    std::set<std::string> seen;
    for (VariantDecl& v : package.variants) {
      // Variant ids must be unique across the whole package, not per feature as for options,
      // resources and patches, hence the set of plain ids.
      if (!find_feature(package, v.feature) || !valid_id(v.id) || v.module.empty() ||
          !seen.insert(v.id).second) {
        return fail("manifest has an invalid or duplicate variant");
      }
      // Both fall back to the id, which has passed valid_id just above. Two variants that leave
      // save_namespace out therefore get different ones.
      if (v.display_name.empty()) v.display_name = v.id;
      if (v.save_namespace.empty()) v.save_namespace = v.id;
      // The reference is looked up within the variant's own feature; a resource of the same id
      // under another feature does not count. The patch below follows the same rule.
      if (!v.source_rom.empty() && !find_resource(package, v.feature, v.source_rom)) {
        return fail("variant '" + v.id + "' names a source_rom that is not an external_rom of its feature");
      }
      if (!v.patch.empty()) {
        bool declared = false;
        for (const PatchDecl& p : package.patches) declared = declared || (p.feature == v.feature && p.id == v.patch);
        if (!declared) return fail("variant '" + v.id + "' names a patch that is not declared by its feature");
      }
    }
    return true;
  }
};

}  // namespace

// The package must be fresh: records are appended to its lists, and the limits count what is
// already there. A failure part way leaves the records read so far in it.
bool parse_manifest(std::string_view text, Package& out, std::string* error) {
  ManifestReader reader{out, error};
  TomlLines lines(text);
  std::string_view raw;
  while (lines.next(&raw)) {
    const std::string_view line = cut_comment_and_trim(raw);
    if (line.empty()) continue;
    std::string_view name, key, value;
    if (array_header_name(line, &name)) {
      // header has set its own message, so it is passed on as it is. key() below mostly returns a
      // bare false, and the message with the field and line number is made here.
      if (!reader.header(name)) return false;
      continue;
    }
    if (!split_key_value(line, &key, &value)) {
      return reader.fail("invalid manifest line " + std::to_string(lines.number()));
    }
    if (!reader.key(key, value)) {
      return reader.fail("invalid or unsupported manifest field '" + std::string(key) + "' on line " +
                         std::to_string(lines.number()));
    }
  }
  if (!reader.check_package()) return false;
  // Reached only when the whole package has passed, so a refused manifest prints no warning. The
  // package is still accepted, and the notice appears at every successful read.
  if (!out.patches.empty()) {
    fprintf(stderr,
            "ostraveil: package '%s': [[patch]] patched-ROM recompilation is deprecated; "
            "reimplement ROM-hack behavior as stock-ROM mods. Legacy manifest accepted for "
            "compatibility.\n",
            out.id.c_str());
  }
  return true;
}

bool read_manifest(const Path& path, Package& out, std::string* error) {
  std::vector<uint8_t> bytes;
  // The reader's own message is dropped by passing null: a missing file, an oversized one and a
  // failed read all give the same text with the path.
  if (!read_file(path, bytes, nullptr)) {
    if (error) *error = "cannot open manifest: " + path.string();
    return false;
  }
  // The view borrows bytes, which lives until the parse has returned; what the package keeps is
  // held in its own strings. An empty file gets this far and fails for its missing required
  // fields.
  return parse_manifest(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        out, error);
}

}  // namespace Ostraveil
