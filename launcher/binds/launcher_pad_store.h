// launcher/binds/launcher_pad_store.h
//
// Gamepad mappings that a console runtime reads from input.ini: one global mapping from console
// actions to SDL game-controller sources ([mapping]), and one override per physical controller
// keyed by its SDL joystick GUID ([mapping.<guid>], with a display name, a custom-name flag and a
// deadzone), plus the list of pads used before ([gamepads]). One generic engine serves every
// console through a constant description of it. Every change rewrites the file at once, keeping
// the sections the store does not own where they were.
//
// A source text is an SDL button string ("dpup", "a", "leftshoulder"), an axis string with "+"
// or "-" ("leftx-"), or empty (unbound). GUIDs compare exactly; those read from the file are
// lower-cased, as SDL's are.
#pragma once
#include <cstddef>

struct PadBindsSpec {
  const char* const* action_keys;      // lower case
  const char* const* default_sources;
  int action_count;                    // at most 24 are used
  int cardinal_count, cardinal_first;  // the four directions the healing rule checks
  int default_deadzone;                // 0..100
  int key_column;                      // 0: the longest action key, at least 11
  const char* seed_comment;            // written at the top of a new file, or null
  const char* const* legacy_probes;    // null-terminated line prefixes of a current file, or null
};

extern const PadBindsSpec kPsxPadSpec;
extern const PadBindsSpec kSnesPadSpec;
extern const PadBindsSpec kN64PadSpec;

constexpr int kPadStoreDevices = 16;
constexpr int kPadStoreActions = 24;
constexpr int VLX_PAD_MAX_STORES = 4;

// The generic operations: the description, then the file path (null: "input.ini"). Writing
// operations return 0 on success, and 0 too when nothing could be added; nothing happens without
// a GUID.
void vlx_pad_binds_init(const PadBindsSpec* spec, const char* path);
int vlx_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                           int deadzone);
int vlx_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* guid, const char* name,
                               int custom, int deadzone);
int vlx_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* guid, const char* name);
int vlx_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* guid);
void vlx_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* guid, int action, char* out,
                         size_t size);
int vlx_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* guid, int action, int kind,
                      int number, int direction);
int vlx_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* guid);
int vlx_pad_binds_known_count(const PadBindsSpec* spec, const char* path);
bool vlx_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int index, char* guid, size_t guid_size,
                            char* name, size_t name_size);
void vlx_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* guid, char* out, size_t size);
int vlx_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* guid);
int vlx_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* guid);
// The folder of path (through its last '/' or '\') followed by name; name alone without one.
void vlx_pad_binds_sibling_path(const char* path, const char* name, char* out, size_t size);

// Forgets every store (tests: a fresh process).
void vlx_pad_binds_forget_all_for_tests();

// Per-console families: the generic operations with the console's description.
#define VLX_PAD_BINDS_FAMILY(prefix, label_name)                                                              \
  void prefix##init(const char* path);                                                                      \
  void prefix##label_name(const char* path, const char* guid, int action, char* out, size_t size);          \
  int prefix##set(const char* path, const char* guid, int action, int kind, int number, int direction);     \
  int prefix##reset(const char* path, const char* guid);                                                    \
  int prefix##remember(const char* path, const char* guid, const char* name, int deadzone);                 \
  int prefix##save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone); \
  int prefix##rename(const char* path, const char* guid, const char* name);                                 \
  int prefix##delete(const char* path, const char* guid);                                                   \
  int prefix##known_count(const char* path);                                                                \
  bool prefix##known_at(const char* path, int index, char* guid, size_t guid_size, char* name,              \
                        size_t name_size);                                                                  \
  void prefix##name(const char* path, const char* guid, char* out, size_t size);                            \
  int prefix##name_is_custom(const char* path, const char* guid);                                           \
  int prefix##deadzone(const char* path, const char* guid);

VLX_PAD_BINDS_FAMILY(vlx_psx_pad_binds_, label)
VLX_PAD_BINDS_FAMILY(vlx_n64_pad_binds_, source)
VLX_PAD_BINDS_FAMILY(vlx_snes_pad_binds_, label)

// The "input.ini" beside the given file.
void vlx_n64_pad_binds_path(const char* path, char* out, size_t size);
// A config.ini gamepad name ("DpadUp", "Lb") as a store source ("dpup", "leftshoulder"); null
// for a name it does not know.
const char* vlx_snes_pad_binds_legacy_token(const char* name);
// The store action of an SNES UI row, -1 above row 11.
int vlx_snes_pad_binds_index_from_ui(int row);
