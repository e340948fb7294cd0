// tests/tools/check_layers_test.cpp
//
// The layer checker run on small source trees of its own: the layers, their folders and what each
// may use come from the build's qf_layer list in CMakeLists.txt (a module of another layer's
// folder, a header-only one too, and a layer nested in another's folder), the launcher's
// bindings sit between its core and its views, a folder's *_internal.h is its own, and a tree
// without the list is refused rather than checked with a guess.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

struct TreeFile {
  const char* path;
  const char* text;
};

struct CheckResult {
  int exit_code;
  std::string output;
};

void make_parents(const std::string& root, const std::string& relative) {
  for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1))
    mkdir((root + "/" + relative.substr(0, slash)).c_str(), 0755);
}

CheckResult run_checker(const TempDir& dir, const std::vector<TreeFile>& files) {
  for (const TreeFile& f : files) {
    make_parents(dir.path(), f.path);
    dir.write(f.path, f.text);
  }
  const std::string command =
      std::string(QF_PYTHON3) + " " + QF_SOURCE_DIR + "/tools/check_layers.py " + dir.path() + " 2>&1";
  CheckResult result{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[512];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The layer list of the build, cut down to what the cases need; the same shape as the top-level
// CMakeLists.txt's (a call may run over several lines).
const char kLayerList[] =
    "qf_layer(platform STATIC DIRS platform)\n"
    "qf_layer(host_util STATIC MODULES host/crc32 host/cpu_features\n"
    "         host/new_helper USES platform)\n"
    "qf_layer(snes STATIC DIRS snes USES host_util)\n"
    "qf_layer(engine STATIC DIRS engine USES snes)\n"
    "qf_layer(coprocessors STATIC DIRS snes/coprocessors USES engine)\n"
    "qf_layer(runtime STATIC DIRS runtime runtime/diagnostics USES coprocessors)\n"
    "qf_layer(mods STATIC DIRS mods USES runtime)\n"
    "qf_layer(launcher STATIC DIRS launcher USES host_util mods)\n"
    "qf_layer(launcher_binds STATIC DIRS launcher/binds USES launcher)\n"
    "qf_layer(launcher_views STATIC DIRS launcher/views USES launcher_binds launcher)\n"
    "qf_layer(runtime_menu OBJECT DIRS runtime_menu USES mods launcher)\n"
    "qf_layer(host STATIC DIRS host USES mods launcher launcher_binds launcher_views)\n"
    "qf_layer(game OBJECT DIRS game EXCLUDE game/main.cpp USES host)\n";

struct LayerCase {
  const char* name;
  const char* path;
  const char* include;
  const char* problem;  // the checker's line for it; null when the include is allowed
};

const LayerCase kLayerCases[] = {
    {"the console uses a host utility", "snes/a.cpp", "host/crc32.h", nullptr},
    {"the console uses a header-only host utility", "snes/a.cpp", "host/cpu_features.h", nullptr},
    {"the list goes on over several lines", "snes/a.cpp", "host/new_helper.h", nullptr},
    {"a host utility uses another", "host/crc32.cpp", "host/cpu_features.h", nullptr},
    {"the console may not use the desktop host", "snes/a.cpp", "host/host_main.h",
     "snes/a.cpp:1: includes host/host_main.h (layer snes may not use layer host)"},
    {"a host utility may not use the desktop host", "host/cpu_features.h", "host/host_main.h",
     "host/cpu_features.h:1: includes host/host_main.h (layer host_util may not use layer host)"},
    {"the bindings use the launcher core", "launcher/binds/a.cpp", "launcher/launcher_model.h", nullptr},
    {"the views use the bindings", "launcher/views/a.cpp", "launcher/binds/launcher_binds.h", nullptr},
    {"the desktop host uses the bindings", "host/host_main.cpp", "launcher/binds/launcher_binds.h", nullptr},
    {"the launcher core may not use its bindings", "launcher/a.cpp", "launcher/binds/launcher_binds.h",
     "launcher/a.cpp:1: includes launcher/binds/launcher_binds.h (layer launcher may not use layer launcher_binds)"},
    {"the bindings may not use the views", "launcher/binds/a.cpp", "launcher/views/launcher_views.h",
     "launcher/binds/a.cpp:1: includes launcher/views/launcher_views.h (layer launcher_binds may not use layer "
     "launcher_views)"},
    {"a module's internal header within its folder", "snes/ppu_line.cpp", "snes/ppu_internal.h", nullptr},
    {"another folder's internal header", "runtime/diagnostics/state_dump.cpp", "snes/ppu_internal.h",
     "runtime/diagnostics/state_dump.cpp:1: includes snes/ppu_internal.h (internal to snes/)"},
    {"a subfolder's internal header", "snes/cart.cpp", "snes/coprocessors/sa1_internal.h",
     "snes/cart.cpp:1: includes snes/coprocessors/sa1_internal.h (internal to snes/coprocessors/)"},
    {"the coprocessors, inside the console's folder, use the engine", "snes/coprocessors/sa1.cpp",
     "engine/interp816.h", nullptr},
    {"the console may not use the coprocessors", "snes/cart.cpp", "snes/coprocessors/sa1.h",
     "snes/cart.cpp:1: includes snes/coprocessors/sa1.h (layer snes may not use layer coprocessors)"},
    {"the in-game menu may not use the bindings", "runtime_menu/a.cpp", "launcher/binds/launcher_binds.h",
     "runtime_menu/a.cpp:1: includes launcher/binds/launcher_binds.h (layer runtime_menu may not use layer "
     "launcher_binds)"},
};

TEST(CheckLayers, IncludesByLayer) {
  for (const LayerCase& c : kLayerCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string source = std::string("#include \"") + c.include + "\"\n";
    const CheckResult result = run_checker(dir, {{"CMakeLists.txt", kLayerList}, {c.path, source.c_str()}});
    if (c.problem) {
      EXPECT_EQ(result.exit_code, 1);
      EXPECT_EQ(result.output, std::string(c.problem) + "\n1 problem(s)\n");
    } else {
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(result.output, "no upward include\n");
    }
  }
}

TEST(CheckLayers, ATreeWithoutTheLayerListIsRefused) {
  // No file, no list, an empty call, and a layer that uses one not yet listed.
  const char* const kCmakeTexts[] = {nullptr, "project(x)\n", "qf_layer()\n",
                                     "qf_layer(snes STATIC DIRS snes USES host_util)\n"};
  for (const char* cmake : kCmakeTexts) {
    SCOPED_TRACE(cmake ? cmake : "no CMakeLists.txt");
    TempDir dir;
    std::vector<TreeFile> files = {{"snes/a.cpp", "#include \"host/crc32.h\"\n"}};
    if (cmake) files.push_back({"CMakeLists.txt", cmake});
    const CheckResult result = run_checker(dir, files);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.output, dir.path() + "/CMakeLists.txt: no qf_layer(...) list of the layers\n");
  }
}

}  // namespace
