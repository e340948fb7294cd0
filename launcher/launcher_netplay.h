// launcher/launcher_netplay.h
//
// What every netplay view shares over the service table the host hands in: the one check each
// call site makes before touching the table, the name other players see, the list of addresses
// this machine can host on, the connect-and-list step and joining an automatch queue. The views
// keep no service state of their own beyond the model's np_ fields; these functions read the
// table afresh on every call.
#pragma once

struct LauncherModel;
struct VexlinLauncherCNetplayCallbacks;

// The table when netplay is enabled and the host supplied one; null otherwise. A non-null result
// still has to be checked slot by slot: a null slot means the service lacks that feature.
VexlinLauncherCNetplayCallbacks* np_table(const LauncherModel* model);

// The signed-in account's name when auth_state says 2 and the name is non-empty, else the
// working settings' netplay_name (possibly empty). Never null: "" without a model or a table.
const char* np_effective_name(LauncherModel* model);

// Rebuilds np_host_addresses (at most 8 rows, duplicates dropped) and picks np_host_address,
// remembering the choice in np_preferred_ip; "Unavailable" when the service knows no address.
void np_refresh_host_ip(LauncherModel* model);

// Sends the player name, connects when not connected (unless an attempt runs) and asks for the
// lobby list; the status line says "Connecting to lobby server…" while not connected.
void np_connect_and_list(LauncherModel* model);

// Joins the automatch queue (an empty id for the only queue); a refusal shows matchmaking's
// text or a fallback in np_status.
void np_automatch_queue(LauncherModel* model, const char* queue_id);
