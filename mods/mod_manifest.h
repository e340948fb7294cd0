// mods/mod_manifest.h
//
// The package manifest ("manifest.toml" at the root of every installed version and of every
// ".snesmod" archive): a line-by-line subset of TOML read key by key into one Package, then the
// whole package checked. The first problem ends the read with one message; nothing is repaired.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "mods/mod_model.h"

namespace Ostraveil {

// What one package may hold. A package is read by the catalog at every scan and drawn by the
// launcher row by row; 20,000 features in a 98 KB archive made the launcher take half a second
// a frame. A manifest with more of a kind fails with "manifest declares more than <n> <kind>".
constexpr size_t kManifestMaxTargets = 64;
constexpr size_t kManifestMaxFeatures = 256;
constexpr size_t kManifestMaxOptions = 1024;
constexpr size_t kManifestMaxChoices = 256;  // of one option
constexpr size_t kManifestMaxPlugins = 256;
constexpr size_t kManifestMaxResources = 256;
constexpr size_t kManifestMaxVariants = 256;
constexpr size_t kManifestMaxPatches = 256;

// Reads the file at path into out (a fresh Package). On failure, when error is given, it receives
// the message; an error text passed in is never cleared. The partly filled package is the
// caller's to discard.
bool read_manifest(const Path& path, Package& out, std::string* error);
// The same for a manifest already in memory.
bool parse_manifest(std::string_view text, Package& out, std::string* error);

// 1 to 96 of a-z, 0-9, '-', '.', '_', neither first nor last '.': package, feature, option,
// resource, plugin, variant and patch ids and shared resource keys.
bool valid_id(std::string_view text);
// A version is a folder name under the package's: 1 to 31 of letters, digits, '.', '+', '_',
// '-', not beginning or ending with '.', without "..".
bool valid_version(std::string_view text);

bool resource_is_directory(const Resource& resource);

// Whether value suits the option; on failure the message goes to error when given.
bool validate_option_value(const Option& option, const std::string& value, std::string* error);

}  // namespace Ostraveil
