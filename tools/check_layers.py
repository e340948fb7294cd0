#!/usr/bin/env python3
# tools/check_layers.py
#
# The layer rule of the top-level CMakeLists.txt, checked: a source file or header includes only
# headers of its own layer and of the layers below it. Run with the source root as its argument;
# prints every upward include as "file:line: includes header (layer A may not use layer B)",
# every include of another folder's *_internal.h, and every environment read outside the one
# reader, and exits 1 when it found one, 0 otherwise, 2 when the root's CMakeLists.txt holds no
# list of the host utilities. Tests, benchmarks and tools may include anything.
import os
import re
import sys

# The host utilities are modules inside host/; everything else there is the desktop host. Which
# modules they are is kept once, in QF_HOST_UTIL_NAMES of the top-level CMakeLists.txt.
HOST_UTIL_LIST = re.compile(r"^\s*set\(\s*QF_HOST_UTIL_NAMES\b([^)]*)\)", re.MULTILINE)


def read_host_util(root):
    """The host-utility module names of the build, or None when the list cannot be found."""
    try:
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None
    m = HOST_UTIL_LIST.search(text)
    if not m:
        return None
    names = [word for word in m.group(1).split() if not word.startswith("#")]
    return set(names) or None

# Layer name -> the layers it may use besides itself. Lowest first; the folder of a file decides
# its layer (the longest matching folder prefix wins).
LAYERS = {
    "platform": [],
    "host_util": ["platform"],
    "snes": ["platform", "host_util"],
    "engine": ["platform", "host_util", "snes"],
    "coprocessors": ["platform", "host_util", "snes", "engine"],
    "runtime": ["platform", "host_util", "snes", "engine", "coprocessors"],
    "mods": ["platform", "host_util", "snes", "engine", "coprocessors", "runtime"],
    "launcher": ["platform", "host_util", "snes", "engine", "coprocessors", "runtime", "mods"],
    "launcher_binds": ["platform", "host_util", "snes", "engine", "coprocessors", "runtime",
                       "mods", "launcher"],
    "launcher_views": ["platform", "host_util", "snes", "engine", "coprocessors", "runtime",
                       "mods", "launcher", "launcher_binds"],
    "runtime_menu": ["platform", "host_util", "snes", "engine", "coprocessors", "runtime",
                     "mods", "launcher"],
    "host": ["platform", "host_util", "snes", "engine", "coprocessors", "runtime", "mods",
             "launcher", "launcher_binds", "launcher_views"],
    "game": ["platform", "host_util", "snes", "engine", "coprocessors", "runtime", "mods",
             "launcher", "launcher_binds", "launcher_views", "runtime_menu", "host"],
}

FOLDERS = [
    ("platform/", "platform"),
    ("snes/coprocessors/", "coprocessors"),
    ("snes/", "snes"),
    ("engine/", "engine"),
    ("runtime/", "runtime"),
    ("mods/", "mods"),
    ("launcher/binds/", "launcher_binds"),
    ("launcher/views/", "launcher_views"),
    ("launcher/", "launcher"),
    ("runtime_menu/", "runtime_menu"),
    ("host/", "host"),
    ("game/", "game"),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# The environment is read in one place (platform/env_switch), so that what counts as "set" is
# decided once for every switch.
GETENV = re.compile(r'\b(?:secure_)?getenv\s*\(')
ENV_READER = "platform/env_switch.cpp"
# A header named *_internal.h is what the files of one folder share among themselves; code of
# any other folder reaches the module through its public header.
INTERNAL_SUFFIX = "_internal.h"


def layer_of(path, host_util):
    """The layer of a path relative to the source root, or None outside the layers."""
    for prefix, layer in FOLDERS:
        if path.startswith(prefix):
            if layer == "host":
                stem = os.path.splitext(os.path.basename(path))[0]
                if os.path.dirname(path) == "host" and stem in host_util:
                    return "host_util"
            return layer
    return None


def check(root, host_util):
    problems = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".inc")):
                continue
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            own = layer_of(path, host_util)
            if own is None:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if path != ENV_READER and GETENV.search(line.split("//")[0]):
                        problems.append(f"{path}:{number}: reads the environment itself "
                                        f"(use platform/env_switch.h)")
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    header = m.group(1)
                    if header.endswith(INTERNAL_SUFFIX) and os.path.dirname(header) != os.path.dirname(path):
                        problems.append(f"{path}:{number}: includes {header} "
                                        f"(internal to {os.path.dirname(header)}/)")
                        continue
                    target = layer_of(header, host_util)
                    if target is None or target == own or target in LAYERS[own]:
                        continue
                    problems.append(f"{path}:{number}: includes {m.group(1)} "
                                    f"(layer {own} may not use layer {target})")
    return problems


def main():
    if len(sys.argv) != 2:
        print("usage: check_layers.py SOURCE_ROOT", file=sys.stderr)
        return 2
    host_util = read_host_util(sys.argv[1])
    if host_util is None:
        print(f"{os.path.join(sys.argv[1], 'CMakeLists.txt')}: no set(QF_HOST_UTIL_NAMES ...) list "
              f"of the host utilities", file=sys.stderr)
        return 2
    problems = check(sys.argv[1], host_util)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s)")
        return 1
    print("no upward include")
    return 0


if __name__ == "__main__":
    sys.exit(main())
