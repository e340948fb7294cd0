// host/host_args.cpp
//
// The parser keeps what it does not understand instead of failing on it, so that start-up can
// print the usage once, with the unknown option named, after --help has had its say: help wins
// over every other complaint except a missing path after an option.
#include "host/host_args.h"

#include <cstdio>
#include <cstring>

#include "engine/tier2_capture.h"
#include "host/host_paths.h"

// Turns the command line into a HostArgs in one walk over argv, closing up the arguments it does
// not recognise in place so that ostraveil_host_args_reject_unknown can afterwards name the first
// option among them. Path fields point into argv at first, then into the struct's own buffers once
// made absolute. So argv has to outlive the struct, and a plain copy of the struct still points
// into the original's buffers. Choices that depend on several arguments wait until the walk is
// over and are skipped when help was asked for.
const char kHostArgsOptionsText[] =
    "  <rom>                 ROM to run. Optional: the launcher or a\n"
    "                        cached rom.cfg supplies one otherwise.\n"
    "  --rom <path>          the same thing under a flag, for callers\n"
    "                        that build a command line programmatically.\n"
    "  --no-launcher         boot straight into the game.\n"
    "  --launcher            force the launcher even with a ROM given.\n"
    "  --config <path>       use this config.ini instead of anchoring to\n"
    "                        the executable's directory.\n"
    "  --expose-coverage-mod show the optional Coverage Capture mod.\n"
    "  --coverage-capture=on|off override capture for this run.\n"
    "  --paused              start paused.\n"
    "  --script <path>       run an input script.\n"
    "  --framedump <dir>     write frames to this directory.\n"
    "  --resume-state <path> load this save state before the first frame,\n"
    "                        then delete it (the in-game launcher's restart).\n"
    "  --help, -h            this message.\n";

static const char* program_or_default(const char* program) {
  return program && program[0] ? program : "<game>";
}

static void print_usage_line(const char* program) {
  fprintf(stderr, "usage: %s [options] [<rom>]\n\n", program_or_default(program));
}

void ostraveil_host_args_usage(const char* program, const char* extra) {
  print_usage_line(program);
  fputs(kHostArgsOptionsText, stderr);
  if (extra && extra[0]) fputs(extra, stderr);
}

int ostraveil_host_args_reject_unknown(int argc, char** argv, const char* program, const char* extra) {
  for (int i = 1; argv && i < argc; i++) {
    const char* a = argv[i];
    if (a && a[0] == '-' && a[1] != 0) {
      fprintf(stderr, "unknown option: %s\n\n", a);
      // An empty program name falls back to argv[0]; a null passed on becomes "<game>" in the
      // usage line.
      const char* name = program && program[0] ? program : (argc > 0 && argv[0] ? argv[0] : nullptr);
      ostraveil_host_args_usage(name, extra);
      return 0;
    }
  }
  return 1;
}

// Replaces *path by its absolute form kept in buffer, when that can be made.
static void make_absolute(char** path, char* buffer, size_t size) {
  // On failure the pointer stays on the argv text, so the path is then used as typed.
  if (*path && ostraveil_abspath(*path, buffer, size)) *path = buffer;
}

int ostraveil_host_args_parse(int* argc, char*** argv, HostArgs* args) {
  if (!argc || !argv || !args) return 0;
  memset(args, 0, sizeof(*args));
  // Zeroing would read as "off", so "not given" needs its own value.
  args->coverage_capture = -1;
  char** list = *argv;
  int count = *argc;
  const char* program = count > 0 && list && list[0] ? list[0] : "<game>";
  if (!list || count < 1) {
    // Nothing to walk; an empty list still ends up as a valid, empty argument vector.
    count = 0;
  }

  struct PathOption {
    const char* name;
    char** target;
  };
  char* rom_flag = nullptr;
  char* positional = nullptr;
  // Each target is simply overwritten, so the last of a repeated option wins.
  const PathOption kPathOptions[] = {{"--rom", &rom_flag},
                                     {"--config", &args->config},
                                     {"--script", &args->script},
                                     {"--framedump", &args->framedump},
                                     {"--resume-state", &args->resume_state}};

  // Next free slot for an unrecognised argument, after the program name. With {game, --rom, a,
  // --foo, b}, "--foo" moves to slot 1, "a" and "b" are consumed, and argv ends as {game, --foo}
  // with a count of 2.
  int kept = count > 0 ? 1 : 0;
  for (int i = 1; i < count; i++) {
    char* a = list[i];
    if (!a) continue;
    if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
      args->help = 1;
      continue;
    }
    if (strcmp(a, "--no-launcher") == 0) {
      args->no_launcher = 1;
      continue;
    }
    if (strcmp(a, "--launcher") == 0) {
      args->launcher = 1;
      continue;
    }
    if (strcmp(a, "--paused") == 0) {
      args->paused = 1;
      continue;
    }
    if (strcmp(a, "--expose-coverage-mod") == 0) {
      args->expose_coverage_mod = 1;
      continue;
    }
    // 19 is the length of "--coverage-capture=", so the value starts at a + 19.
    if (strncmp(a, "--coverage-capture=", 19) == 0) {
      const char* value = a + 19;
      if (strcmp(value, "on") == 0) {
        args->coverage_capture = 1;
      } else if (strcmp(value, "off") == 0) {
        args->coverage_capture = 0;
      } else {
        fprintf(stderr, "--coverage-capture requires on or off\n");
        return 0;
      }
      continue;
    }
    bool taken = false;
    for (const PathOption& option : kPathOptions) {
      if (strcmp(a, option.name) != 0) continue;
      // The next argument is taken whatever it looks like: "--rom --paused" makes "--paused" the
      // path. Failing here leaves *argc unchanged, although argv may already be partly closed up.
      if (i + 1 >= count || !list[i + 1]) {
        fprintf(stderr, "%s requires a path\n\n", option.name);
        print_usage_line(program);
        fputs(kHostArgsOptionsText, stderr);
        return 0;
      }
      *option.target = list[++i];
      taken = true;
      break;
    }
    if (taken) continue;
    // Only the first positional becomes the ROM; later ones, empty strings and a lone "-" fall
    // through and are kept.
    if (!positional && a[0] != '-' && a[0] != 0) {
      positional = a;
      continue;
    }
    list[kept++] = a;  // kept in order behind the program name; kept <= i, so nothing is lost
  }
  if (list) {
    // kept never exceeds count, so at most this rewrites the null that already ends argv.
    list[kept] = nullptr;
  }
  *argc = kept;
  // Leaves before the conflict check, so args->rom stays null and coverage capture is not
  // configured.
  if (args->help) return 1;

  if (args->launcher && args->no_launcher) {
    fprintf(stderr, "--launcher and --no-launcher are mutually exclusive\n\n");
    print_usage_line(program);
    fputs(kHostArgsOptionsText, stderr);
    return 0;
  }
  if (rom_flag) {
    // Compares the texts as typed, before either is made absolute, so two spellings of one file
    // still print the note.
    if (positional && strcmp(positional, rom_flag) != 0)
      fprintf(stderr, "note: --rom %s overrides the positional ROM %s\n", rom_flag, positional);
    args->rom = rom_flag;
  } else {
    args->rom = positional;
  }
  make_absolute(&args->rom, args->rom_buffer, sizeof(args->rom_buffer));
  make_absolute(&args->config, args->config_buffer, sizeof(args->config_buffer));
  make_absolute(&args->script, args->script_buffer, sizeof(args->script_buffer));
  make_absolute(&args->framedump, args->framedump_buffer, sizeof(args->framedump_buffer));
  make_absolute(&args->resume_state, args->resume_state_buffer, sizeof(args->resume_state_buffer));

  tier2_capture_configure(args->expose_coverage_mod, -1, args->coverage_capture);
  return 1;
}
