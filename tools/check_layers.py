#!/usr/bin/env python3
# tools/check_layers.py
#
# The layer rule of the top-level CMakeLists.txt, checked: a source file or header includes only
# headers of its own layer and of the layers below it. Run with the source root as its argument;
# prints every upward include as "file:line: includes header (layer A may not use layer B)",
# every include of another folder's *_internal.h, and every environment read outside the one
# reader, and exits 1 when it found one, 0 otherwise, 2 when the root's CMakeLists.txt holds no
# list of the layers. Tests, benchmarks and tools may include anything.
import os
import re
import sys

# The layers are written once, as the qf_layer(...) calls of the top-level CMakeLists.txt, lowest
# first: qf_layer(NAME KIND [DIRS folder...] [MODULES folder/module...] [EXCLUDE file...]
# [USES layer...]). A layer may use the layers it names and everything those may use.
LAYER_CALL = re.compile(r"^\s*qf_layer\(([^)]*)\)", re.MULTILINE)
KEYWORDS = ("DIRS", "MODULES", "EXCLUDE", "USES")


class Layers:
    """The layers of a build: each one's folders and modules, and what it may use."""

    def __init__(self):
        self.order = []
        self.uses = {}     # layer -> set of layers it may use besides itself
        self.folders = []  # (folder prefix with "/", layer), longest first
        self.modules = {}  # "folder/module" (no extension) -> layer

    def may_use(self, own, target):
        return target == own or target in self.uses[own]

    def layer_of(self, path):
        """The layer of a path relative to the source root, or None outside the layers."""
        stem = os.path.splitext(path)[0]
        if stem in self.modules:
            return self.modules[stem]
        for prefix, layer in self.folders:
            if path.startswith(prefix):
                return layer
        return None


def read_layers(root):
    """The build's layers, or None when CMakeLists.txt holds no qf_layer calls (or a call names a
    layer that comes later or not at all)."""
    try:
        with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
            text = f.read()
    except OSError:
        return None
    layers = Layers()
    folders = []
    for call in LAYER_CALL.finditer(text):
        words = [w for w in call.group(1).split() if not w.startswith("#")]
        if len(words) < 2:
            return None
        name, fields, key = words[0], {k: [] for k in KEYWORDS}, None
        for word in words[2:]:
            if word in KEYWORDS:
                key = word
            elif key:
                fields[key].append(word)
        uses = set()
        for used in fields["USES"]:
            if used not in layers.uses:
                return None
            uses |= {used} | layers.uses[used]
        layers.order.append(name)
        layers.uses[name] = uses
        folders += [(folder.rstrip("/") + "/", name) for folder in fields["DIRS"]]
        for module in fields["MODULES"]:
            layers.modules[module] = name
    if not layers.order:
        return None
    layers.folders = sorted(folders, key=lambda f: -len(f[0]))
    return layers


INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# The environment is read in one place (platform/env_switch), so that what counts as "set" is
# decided once for every switch.
GETENV = re.compile(r'\b(?:secure_)?getenv\s*\(')
ENV_READER = "platform/env_switch.cpp"
# A header named *_internal.h is what the files of one folder share among themselves; code of
# any other folder reaches the module through its public header.
INTERNAL_SUFFIX = "_internal.h"


def check(root, layers):
    problems = []
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for name in sorted(files):
            if not name.endswith((".cpp", ".h", ".inc")):
                continue
            path = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            own = layers.layer_of(path)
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
                    target = layers.layer_of(header)
                    if target is None or layers.may_use(own, target):
                        continue
                    problems.append(f"{path}:{number}: includes {m.group(1)} "
                                    f"(layer {own} may not use layer {target})")
    return problems


def main():
    if len(sys.argv) != 2:
        print("usage: check_layers.py SOURCE_ROOT", file=sys.stderr)
        return 2
    layers = read_layers(sys.argv[1])
    if layers is None:
        print(f"{os.path.join(sys.argv[1], 'CMakeLists.txt')}: no qf_layer(...) list of the layers",
              file=sys.stderr)
        return 2
    problems = check(sys.argv[1], layers)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s)")
        return 1
    print("no upward include")
    return 0


if __name__ == "__main__":
    sys.exit(main())
