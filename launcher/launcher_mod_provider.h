// launcher/launcher_mod_provider.h
//
// The mod runtime's provider table for the launcher: the catalog's rows cut into the launcher's
// fixed-size records, and the runtime's change entries. It sits in the launcher's layer because
// the records are the launcher's; everything it knows of the catalog comes from
// mods/mod_provider.h.
#pragma once

#include "launcher/launcher_ng_capi.h"

// The table once the catalog has initialised (creating the runtime if needed), else null. The
// same table every time: it never changes.
const VexlinLauncherCModProvider* snes_mod_runtime_launcher_provider_c();

namespace Ostraveil {
// The table whatever the catalog's state.
const VexlinLauncherCModProvider* mod_runtime_launcher_provider();
}  // namespace Ostraveil
