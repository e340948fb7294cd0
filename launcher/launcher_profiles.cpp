// launcher/launcher_profiles.cpp
//
// The console rows. The SNES row is the one this build's host selects and is complete; the
// other rows carry what their pages and bindings need. Button names of the consoles whose
// bindings files fix them (PlayStation, N64, NES, Genesis, Game Boy) follow those files' order.
#include "launcher/launcher_profiles.h"

#include "host/host_command_table.h"
#include "launcher/launcher_ng_capi.h"

namespace {

// Builds one constant profile per console at compile time and picks one of them for a host's
// descriptor. The tables of buttons, panels and file patterns come first; each make_ function
// starts from the shared cartridge defaults, points the row at its tables and overrides what
// differs. launcher_profile_for then compares the descriptor's console name with a table whose
// entries point at the finished rows, so several names can lead to one row. The rows hold pointers
// to static arrays, so what a caller receives lives as long as the program and must not be freed.
constexpr LauncherPadButton kSnesButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},     {"R", 9},     {"Start", 10}, {"Select", 11},
};
// The profile has no separate count for this array, so it has to stay as long as the button table:
// 12 entries for the 12 buttons.
constexpr int kSnesBindOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// Each code equals the entry's position, 0 to 23. The eight stick directions are entries of their
// own, so they can be bound like buttons.
constexpr LauncherPadButton kPsxButtons[] = {
    {"Up", 0},        {"Down", 1},        {"Left", 2},         {"Right", 3},
    {"Triangle", 4},  {"Circle", 5},      {"Cross", 6},        {"Square", 7},
    {"L1", 8},        {"L2", 9},          {"R1", 10},          {"R2", 11},
    {"L3", 12},       {"R3", 13},         {"Start", 14},       {"Select", 15},
    {"LS Up", 16},    {"LS Down", 17},    {"LS Left", 18},     {"LS Right", 19},
    {"RS Up", 20},    {"RS Down", 21},    {"RS Left", 22},     {"RS Right", 23},
};
// "A" is code 0 here but 4 in the SNES table, so a code has a meaning only together with its
// console's table.
constexpr LauncherPadButton kN64Buttons[] = {
    {"A", 0},         {"B", 1},           {"Z", 2},            {"Start", 3},
    {"D-Pad Up", 4},  {"D-Pad Down", 5},  {"D-Pad Left", 6},   {"D-Pad Right", 7},
    {"L", 8},         {"R", 9},           {"C Up", 10},        {"C Down", 11},
    {"C Left", 12},   {"C Right", 13},    {"Stick Up", 14},    {"Stick Down", 15},
    {"Stick Left", 16}, {"Stick Right", 17},
};
constexpr int kN64BindOrder[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
// Codes 0 to 7 are the controls of the three-button pad; what the six-button pad adds follows from
// 8.
constexpr LauncherPadButton kGenesisButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};
constexpr LauncherPadButton kNesButtons[] = {
    {"A", 0},  {"B", 1},    {"Select", 2}, {"Start", 3},
    {"Up", 4}, {"Down", 5}, {"Left", 6},   {"Right", 7},
};
// Shared by the Game Boy and Game Boy Color rows, so a change here reaches both.
constexpr LauncherPadButton kGbButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3},
    {"A", 4},  {"B", 5},    {"Start", 6}, {"Select", 7},
};
constexpr LauncherPadButton kGbaButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},
    {"B", 5},  {"L", 6},    {"R", 7},    {"Start", 8}, {"Select", 9},
};
constexpr LauncherPadButton kNdsButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2},  {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},     {"R", 9},     {"Start", 10}, {"Select", 11},
};
// The four diagonals have codes of their own, 8 to 11, beside the plain directions 0 to 3.
constexpr LauncherPadButton kSmsButtons[] = {
    {"Up", 0},         {"Down", 1},       {"Left", 2},       {"Right", 3},
    {"Button 1", 4},   {"Button 2", 5},   {"Start", 6},      {"Pause", 7},
    {"Up-Left", 8},    {"Up-Right", 9},   {"Down-Left", 10}, {"Down-Right", 11},
};
constexpr LauncherPadButton kVbButtons[] = {
    {"L-Pad Up", 0},   {"L-Pad Down", 1},  {"L-Pad Left", 2},  {"L-Pad Right", 3},
    {"R-Pad Up", 4},   {"R-Pad Down", 5},  {"R-Pad Left", 6},  {"R-Pad Right", 7},
    {"A", 8},          {"B", 9},           {"L", 10},          {"R", 11},
    {"Start", 12},     {"Select", 13},
};

// The profile stores no count for a panel list, so the closing nullptr is the only end mark and a
// reader would run past a list that lacks it. The file pattern lists further down work the other
// way: they have no end mark, and the row stores their count beside the pointer.
constexpr const char* kDashboardDefault[] = {"game", "controller", nullptr};
constexpr const char* kDashboardPsx[] = {"game", "controller", "save", nullptr};
constexpr const char* kDashboardN64[] = {"game", "controller", "tpak", nullptr};
constexpr const char* kDashboardNds[] = {"game", "controller", "identity", nullptr};
constexpr const char* kControllerPanels[] = {"controller_config", nullptr};

constexpr const char* kSettingsSnes[] = {"video", "audio", "hotkeys", nullptr};
constexpr const char* kSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kSettingsVideoAudio[] = {"video", "audio", nullptr};
constexpr const char* kSettingsSystem[] = {"video", "audio", "system", nullptr};
constexpr const char* kSettingsGba[] = {"video", "audio", "system", "solar", "hotkeys", nullptr};
constexpr const char* kSettingsNds[] = {"video", "audio", "input", nullptr};
constexpr const char* kSettingsHotkeys[] = {"video", "audio", "hotkeys", nullptr};

constexpr const char* kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
constexpr const char* kPsxPatterns[] = {"*.cue", "*.bin", "*.car", "*.sbi", "*.chd"};
constexpr const char* kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kNesPatterns[] = {"*.nes"};
constexpr const char* kGbaPatterns[] = {"*.gba"};
// The same two patterns as in the Game Boy list, with this console's own extension first.
constexpr const char* kGbcPatterns[] = {"*.gbc", "*.gb"};
constexpr const char* kGbPatterns[] = {"*.gb", "*.gbc"};
constexpr const char* kNdsPatterns[] = {"*.nds", "*.srl"};
constexpr const char* kVbPatterns[] = {"*.vb", "*.vboy", "*.bin"};

// Takes the array by reference so that the compiler deduces its length: kSnesPatterns gives 4. A
// count taken this way follows the table when an entry is added, and a plain pointer does not
// compile, where a sizeof division would give a wrong number.
template <typename T, int N>
constexpr int count_of(const T (&)[N]) {
  return N;
}

// The fields every cartridge row shares; each row then sets what differs.
constexpr LauncherSystemProfile cartridge_row(const char* id, const char* console_name) {
  // The braces set every field to zero or null. A row that leaves a field alone therefore has no
  // bind order, a plain binding list and a key_slots of 0, and code that reads a profile must
  // expect null in the optional pointers.
  LauncherSystemProfile p{};
  p.id = id;
  p.console_name = console_name;
  p.media_word = "ROM";
  p.save_kind = 1;
  p.save_slots = 1;
  // The base set of hotkeys, which a row keeps unless it assigns the mask again.
  p.feature_mask = host_command_hotkey_mask(kOfferAlways);
  p.dashboard_panels = kDashboardDefault;
  p.settings_panels = kSettingsVideoAudio;
  p.controller_panels = kControllerPanels;
  return p;
}

constexpr LauncherSystemProfile make_snes() {
  LauncherSystemProfile p = cartridge_row("snes", "SUPER NINTENDO");
  p.pad_buttons = kSnesButtons;
  p.pad_button_count = count_of(kSnesButtons);
  p.pad_image = "pad.tga";
  p.max_players = 2;
  p.key_slots = 1;
  p.pads_in_key_table = 1;
  p.bind_order = kSnesBindOrder;
  // 3 columns by 4 rows give 12 cells, one for each of the 12 buttons.
  p.bind_grid_columns = 3;
  p.bind_grid_rows = 4;
  // Assigns the whole mask, so the always offered hotkeys have to be named again beside the ones
  // offered by profile. No other row here widens the mask.
  p.feature_mask = host_command_hotkey_mask(kOfferAlways) | host_command_hotkey_mask(kOfferByProfile);
  p.settings_panels = kSettingsSnes;
  p.file_patterns = kSnesPatterns;
  p.file_pattern_count = count_of(kSnesPatterns);
  p.file_label = "SNES ROM (.sfc .smc .fig .swc)";
  return p;
}

constexpr LauncherSystemProfile make_psx() {
  LauncherSystemProfile p = cartridge_row("psx", "PLAYSTATION");
  // This row starts from cartridge defaults too, so the medium, the save kind and the number of
  // save slots must all be replaced below.
  p.media_word = "Disc";
  p.pad_buttons = kPsxButtons;
  p.pad_button_count = count_of(kPsxButtons);
  p.max_players = 8;
  p.key_slots = 2;
  p.save_kind = 2;
  p.save_slots = 2;
  // A PlayStation memory card has 16 blocks, and the first holds its directory, which leaves 15
  // for saves.
  p.memcard_blocks = 15;
  // launcher_model_set_rom reads this flag: for a disc it skips the digests and the verdict and
  // asks the disc identity hook instead.
  p.disc_media = 1;
  p.dashboard_panels = kDashboardPsx;
  p.settings_panels = kSettingsPsx;
  p.file_patterns = kPsxPatterns;
  p.file_pattern_count = count_of(kPsxPatterns);
  p.file_label = "PlayStation disc / SBI (.cue/.bin/.car/.sbi/.chd)";
  return p;
}

constexpr LauncherSystemProfile make_n64() {
  LauncherSystemProfile p = cartridge_row("n64", "NINTENDO 64");
  p.pad_buttons = kN64Buttons;
  p.pad_button_count = count_of(kN64Buttons);
  p.max_players = 4;
  p.key_slots = 1;
  p.pads_in_key_table = 1;
  p.bind_order = kN64BindOrder;
  // 3 columns by 6 rows give 18 cells, matching the 18 entries of the button table and of the bind
  // order.
  p.bind_grid_columns = 3;
  p.bind_grid_rows = 6;
  p.pak_ports = 4;
  p.dashboard_panels = kDashboardN64;
  p.file_patterns = kN64Patterns;
  p.file_pattern_count = count_of(kN64Patterns);
  p.file_label = "N64 ROM (.z64 .n64 .v64)";
  return p;
}

constexpr LauncherSystemProfile make_genesis() {
  LauncherSystemProfile p = cartridge_row("genesis", "SEGA GENESIS");
  p.pad_buttons = kGenesisButtons;
  p.pad_button_count = count_of(kGenesisButtons);
  p.max_players = 4;
  p.key_slots = 1;
  p.file_patterns = kGenesisPatterns;
  p.file_pattern_count = count_of(kGenesisPatterns);
  p.file_label = "Sega Genesis ROM (.bin/.md/.gen/.smd)";
  return p;
}

constexpr LauncherSystemProfile make_nes() {
  LauncherSystemProfile p = cartridge_row("nes", "NINTENDO ENTERTAINMENT SYSTEM");
  p.pad_buttons = kNesButtons;
  p.pad_button_count = count_of(kNesButtons);
  p.max_players = 4;
  p.settings_panels = kSettingsSystem;
  p.file_patterns = kNesPatterns;
  p.file_pattern_count = count_of(kNesPatterns);
  p.file_label = "NES ROM (.nes)";
  p.fixed_sample_rate = 1;
  return p;
}

constexpr LauncherSystemProfile make_gba() {
  LauncherSystemProfile p = cartridge_row("gba", "GAME BOY ADVANCE");
  p.pad_buttons = kGbaButtons;
  p.pad_button_count = count_of(kGbaButtons);
  p.max_players = 1;
  p.settings_panels = kSettingsGba;
  p.file_patterns = kGbaPatterns;
  p.file_pattern_count = count_of(kGbaPatterns);
  p.file_label = "Game Boy Advance ROM (.gba)";
  return p;
}

// Differs from the Game Boy row only in id, console name, pattern order and file label, so a
// change to the bindings or panels of one usually belongs in both.
constexpr LauncherSystemProfile make_gbc() {
  LauncherSystemProfile p = cartridge_row("gbc", "GAME BOY COLOR");
  p.pad_buttons = kGbButtons;
  p.pad_button_count = count_of(kGbButtons);
  p.max_players = 1;
  p.key_slots = 2;
  p.settings_panels = kSettingsSystem;
  p.file_patterns = kGbcPatterns;
  p.file_pattern_count = count_of(kGbcPatterns);
  p.file_label = "Game Boy Color ROM (.gbc/.gb)";
  return p;
}

constexpr LauncherSystemProfile make_gb() {
  LauncherSystemProfile p = cartridge_row("gb", "GAME BOY");
  p.pad_buttons = kGbButtons;
  p.pad_button_count = count_of(kGbButtons);
  p.max_players = 1;
  p.key_slots = 2;
  p.settings_panels = kSettingsSystem;
  p.file_patterns = kGbPatterns;
  p.file_pattern_count = count_of(kGbPatterns);
  p.file_label = "Game Boy ROM (.gb/.gbc)";
  return p;
}

constexpr LauncherSystemProfile make_nds() {
  LauncherSystemProfile p = cartridge_row("nds", "NINTENDO DS");
  p.pad_buttons = kNdsButtons;
  p.pad_button_count = count_of(kNdsButtons);
  p.max_players = 1;
  p.dashboard_panels = kDashboardNds;
  p.settings_panels = kSettingsNds;
  p.file_patterns = kNdsPatterns;
  p.file_pattern_count = count_of(kNdsPatterns);
  p.file_label = "Nintendo DS ROM (.nds .srl)";
  p.fixed_sample_rate = 1;
  return p;
}

constexpr LauncherSystemProfile make_smsgg() {
  LauncherSystemProfile p = cartridge_row("smsgg", "MASTER SYSTEM");
  p.pad_buttons = kSmsButtons;
  p.pad_button_count = count_of(kSmsButtons);
  p.max_players = 2;
  p.settings_panels = kSettingsHotkeys;
  return p;
}

constexpr LauncherSystemProfile make_vb() {
  LauncherSystemProfile p = cartridge_row("vb", "VIRTUAL BOY");
  p.pad_buttons = kVbButtons;
  p.pad_button_count = count_of(kVbButtons);
  p.max_players = 4;
  p.key_slots = 1;
  p.settings_panels = kSettingsHotkeys;
  p.file_patterns = kVbPatterns;
  p.file_pattern_count = count_of(kVbPatterns);
  p.file_label = "Virtual Boy ROM (.vb .vboy .bin)";
  return p;
}

// Maps a name a host may send to a row it does not own. Several names may point at the same row.
struct ProfileName {
  const char* name;
  const LauncherSystemProfile* profile;
};

}  // namespace

// A constexpr object at namespace scope normally has internal linkage. The extern declarations in
// the header come first and give these rows external linkage, so the header must stay included
// above. The compiler evaluates the initializers, so the rows are ready before any start-up code
// runs.
constexpr LauncherSystemProfile kSystemProfileSnes = make_snes();
constexpr LauncherSystemProfile kSystemProfilePsx = make_psx();
constexpr LauncherSystemProfile kSystemProfileN64 = make_n64();
constexpr LauncherSystemProfile kSystemProfileGenesis = make_genesis();
constexpr LauncherSystemProfile kSystemProfileNes = make_nes();
constexpr LauncherSystemProfile kSystemProfileGba = make_gba();
constexpr LauncherSystemProfile kSystemProfileGbc = make_gbc();
constexpr LauncherSystemProfile kSystemProfileGb = make_gb();
constexpr LauncherSystemProfile kSystemProfileNds = make_nds();
constexpr LauncherSystemProfile kSystemProfile_smsgg = make_smsgg();
constexpr LauncherSystemProfile kSystemProfile_vb = make_vb();

// The search reads this table and not the rows' console_name, so a new row also needs an entry
// here. The extra names are aliases: "GENESIS" leads to the row that calls itself "SEGA GENESIS",
// and "FAMICOM" to the NES row.
static const ProfileName kProfileNames[] = {
    {"PLAYSTATION", &kSystemProfilePsx},
    {"SUPER NINTENDO", &kSystemProfileSnes},
    {"NINTENDO 64", &kSystemProfileN64},
    {"SEGA GENESIS", &kSystemProfileGenesis},
    {"GENESIS", &kSystemProfileGenesis},
    {"GAME BOY ADVANCE", &kSystemProfileGba},
    {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
    {"NINTENDO", &kSystemProfileNes},
    {"FAMICOM", &kSystemProfileNes},
    {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
    {"GAME BOY COLOR", &kSystemProfileGbc},
    {"GAME BOY", &kSystemProfileGb},
    {"NINTENDO DS", &kSystemProfileNds},
    {"MASTER SYSTEM", &kSystemProfile_smsgg},
    {"VIRTUAL BOY", &kSystemProfile_vb},
};

// Never returns null: a missing descriptor, an unknown name and a name that is not set all end in
// a row.
const LauncherSystemProfile* launcher_profile_for(const VexlinLauncherCConfig* cfg) {
  if (!cfg) return &kSystemProfileSnes;
  // The name is tried before the offers, so a known name wins: a host that says "SUPER NINTENDO"
  // and also offers pad modes still gets the SNES row.
  if (cfg->console_name) {
    for (const ProfileName& row : kProfileNames)
      if (equal(cfg->console_name, row.name)) return row.profile;
  }
  // A host that names no known console but offers what only the PlayStation host offers.
  bool psx_offers = cfg->pad_mode_offered || cfg->window_size_offered || cfg->renderer_offered ||
                    cfg->uses_bios || cfg->internal_resolution_offered;
  // One offer is enough for PlayStation; SNES needs all five to be off.
  return psx_offers ? &kSystemProfilePsx : &kSystemProfileSnes;
}
