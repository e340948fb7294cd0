// A libFuzzer target for the readers of the mod runtime's TOML dialect: the package manifest
// from a buffer, and state.toml, whose writer must give the same bytes again for what it read
// back (the host compares the file before and after the in-game launcher on that basis). A
// breach aborts, and libFuzzer keeps the input.
//
// With QF_FUZZ_WRITE_SEEDS=<folder> in the environment it writes a few manifests and state files
// there and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "mods/mod_manifest.h"
#include "mods/mod_state_file.h"
#include "mods/zip_builder.h"

namespace {

using namespace Ostraveil;


void write_seeds(const std::string& folder) {
  const std::string base = zip_test_manifest("seed.pack", "1.0.0", std::string(64, 'c'));
  fuzz_write_seed(folder, "minimal", base);
  fuzz_write_seed(folder, "full",
             base + "default_enabled = true # on\r\n[[plugin]]\nfeature = \"main\"\nid = \"p.one\"\n"
                    "[[option]]\nfeature = \"main\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\n"
                    "default = \"a\"\n[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
                    "[[option]]\nfeature = \"main\"\nid = \"lvl\"\nlabel = \"L\"\ntype = \"integer\"\nmin = -4\n"
                    "max = 8\nstep = 4\ndefault = 0\n"
                    "[[external_rom]]\nfeature = \"main\"\nid = \"rom\"\nlabel = \"R\"\nshared_key = \"k\"\n"
                    "[[patch]]\nfeature = \"main\"\nid = \"pt\"\nfile = \"x.bps\"\n"
                    "[[variant]]\nfeature = \"main\"\nid = \"v\"\nmodule = \"m\"\nsource_rom = \"rom\"\n"
                    "patch = \"pt\"\nboot_pokes = \"0x10=1, 020=0x2,\"\nselector_wram = \"0x1FFFF=0xFF\"\n"
                    "boot_entry = \"0x8000\"\n");
  fuzz_write_seed(folder, "state",
             "format_version = 1\n\n[[shared_resource]]\nid = \"k\"\npath = \"/a \\\"b\\\"\"\n\n[[package]]\n"
             "id = \"p\"\nversion = \"1\"\n\n[[feature]]\npackage_id = \"p\"\nid = \"f\"\nenabled = true\n\n"
             "[feature.values]\nmode = \"a\\tb\"\n\n[[resource]]\npackage_id = \"p\"\nfeature_id = \"f\"\n"
             "id = \"r\"\npath = \"x#y\" # note\n");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_write_seeds_if_asked(write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Package package;
  std::string error;
  if (parse_manifest(text, package, &error)) {
    FUZZ_CHECK(valid_id(package.id) && valid_version(package.version));
    FUZZ_CHECK(!package.features.empty() && !package.targets.empty());
    for (const VariantDecl& v : package.variants) FUZZ_CHECK(v.boot_pokes.size() <= 8 && v.boot_entry < 0x1000000);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  Runtime first;
  read_state_text(first, text);
  const std::string once = state_text(first);
  Runtime second;
  read_state_text(second, once);
  FUZZ_CHECK(state_text(second) == once);
  return 0;
}
