// mods/mod_state_file.h
//
// state.toml in the mods root: the player's selection (versions, feature states, option values,
// chosen files, shared files). The writer's output depends only on the maps' content, so an
// unchanged selection is rewritten byte for byte the same; the host compares the file before and
// after the in-game launcher on that basis.
#pragma once
#include <string>
#include <string_view>

#include "mods/mod_model.h"

namespace Ostraveil {

// The file's text for the runtime's selection (the saved one, with the live resource paths,
// while a temporary selection is in force).
std::string state_text(const Runtime& runtime);

// Publishes <root>/state.toml. Failures: "cannot write mod state", "cannot finish writing mod
// state", "cannot publish mod state: " + system text; the old file is never touched then.
bool save_state(Runtime& runtime, std::string* error);

// Reads state.toml's text into selection and shared_resources (cleared first). Nothing in the
// text is an error: lines that do not fit are passed over.
void read_state_text(Runtime& runtime, std::string_view text);

}  // namespace Ostraveil
