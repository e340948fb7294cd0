// mods/mod_validation.h
//
// Whether the current selection can be played on the target: every enabled feature supports the
// stock ROM, every required resource points at an acceptable file or folder, and every trusted
// plugin an enabled feature names is in the executable and claimed by one feature only. Also the
// per-file resource check with its process-wide digest memo and the file digest.
#pragma once
#include <cstddef>
#include <string>

#include "mods/mod_model.h"

// The identity check of a ROM file that does not have the expected digest, as the host's ROM
// catalog gives it (the host is above this layer and registers it at start-up): the verdict (0 the
// expected ROM) and the message for the player in `message`.
using SnesModRomIdentityCheckFn = int (*)(const char* path, const SnesRomRevision* catalog,
                                          int catalog_count, const char* expected_sha256,
                                          char* message, size_t message_size);
void snes_mod_runtime_set_rom_identity_check_c(SnesModRomIdentityCheckFn check);

namespace Ostraveil {

ValidationResult validate(Runtime& runtime);
// pending = validate(state()).
void refresh_validation();

// Checks the chosen path of a resource; the status text goes to status when given.
bool validate_resource_file(const Resource& resource, const std::string& path, std::string* status);

// SHA-256 of a file as 64 lower-case hex digits, without a 512-byte copier header (size modulo
// 32,768 is 512). Errors are read_file's.
bool sha256_file(const Path& path, std::string& digest, std::string* error);

// Switches off every other enabled feature that claims one of the feature's plugins.
void deselect_plugin_rivals(Runtime& runtime, const Package& package, const Feature& feature);

// The player's two changes to a feature of the selected version of package_id, as the launcher's
// provider and a netplay set adoption make them: false (nothing changed) when the package, the
// feature or the option is missing, or when the value does not suit the option (its message then
// becomes the runtime's last error). A change re-runs validation and empties the last error.
bool feature_switch(Runtime& runtime, const std::string& package_id, const std::string& feature_id, bool on);
bool feature_option_store(Runtime& runtime, const std::string& package_id, const std::string& feature_id,
                          const std::string& option_id, const std::string& value);

// Test seams: how many files the memo has hashed, and forgetting it.
size_t validation_files_hashed_for_tests();
void validation_forget_memo_for_tests();

}  // namespace Ostraveil
