// tests/mods/mod_runtime_test.cpp
//
// The per-run hooks of trusted plugins (registration rules, activation, the frame tick, the APU
// write filter on a running machine, synthetic SRAM on a board without its own) and the three
// queries game-side code asks about the current selection.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "engine/guest_machine.h"
#include "engine/tier2_capture.h"
#include "mod_fixture.h"
#include "mods/mod_commit.h"
#include "mods/mod_registry.h"
#include "mods/mod_runtime.h"
#include "snes/apu.h"
#include "support/rom_image.h"

namespace {

using namespace Ostraveil;

// The hooks are plain functions without a context argument, so they record their order here. Tests
// that read the log clear it first.
std::vector<std::string> s_log;
void fn_a() { s_log.push_back("a"); }
void fn_b() { s_log.push_back("b"); }
// A result of 0 lets the write through.
int apu_a(uint16_t, uint8_t) { return 0; }

TEST(ModHooks, RegistrationRules) {
  // The registry belongs to the whole process, so tests reset it before and after their work to
  // keep hooks from leaking into the next one.
  registry_reset_for_tests();
  struct Call { const char* name; std::function<int()> call; int expected; };
  // The rows build on each other and must stay in this order. Repeating a registration succeeds,
  // while another function under a taken id is refused. 3,072 lies within the size bounds but is
  // no power of two, 262,144 is one but exceeds the upper bound, and once 2,048 is granted a
  // different size is turned down.
  const std::vector<Call> calls = {
      {"plugin x with a", [] { return snes_mod_register_activation_plugin("x", fn_a); }, 1},
      {"plugin x with a again", [] { return snes_mod_register_activation_plugin("x", fn_a); }, 1},
      {"plugin x with b", [] { return snes_mod_register_activation_plugin("x", fn_b); }, 0},
      {"presentation x with a", [] { return snes_mod_register_presentation_plugin("x", fn_a); }, 1},
      {"plugin with a bad id", [] { return snes_mod_register_activation_plugin(".x", fn_a); }, 0},
      {"frame a", [] { return snes_mod_register_frame_callback(fn_a); }, 1},
      {"frame a again", [] { return snes_mod_register_frame_callback(fn_a); }, 1},
      {"frame null", [] { return snes_mod_register_frame_callback(nullptr); }, 0},
      {"reset a", [] { return snes_mod_register_reset_callback(fn_a); }, 1},
      {"reset a again", [] { return snes_mod_register_reset_callback(fn_a); }, 1},
      {"write a", [] { return snes_mod_register_apu_write_callback(apu_a); }, 1},
      {"write a again", [] { return snes_mod_register_apu_write_callback(apu_a); }, 1},
      {"write null", [] { return snes_mod_register_apu_write_callback(nullptr); }, 0},
      {"sram 1,000", [] { return snes_mod_request_synthetic_sram_c(1000); }, 0},
      {"sram 3,072", [] { return snes_mod_request_synthetic_sram_c(3072); }, 0},
      {"sram 262,144", [] { return snes_mod_request_synthetic_sram_c(262144); }, 0},
      {"sram 2,048", [] { return snes_mod_request_synthetic_sram_c(2048); }, 1},
      {"sram 2,048 again", [] { return snes_mod_request_synthetic_sram_c(2048); }, 1},
      {"sram 4,096 after 2,048", [] { return snes_mod_request_synthetic_sram_c(4096); }, 0},
  };
  for (const Call& c : calls) EXPECT_EQ(c.call(), c.expected) << c.name;
  EXPECT_EQ(find_registered_plugin("x")->activate, fn_a);
  // The id was first registered as an ordinary plugin; the later presentation registration with
  // the same function reclassified it.
  EXPECT_TRUE(find_registered_plugin("x")->presentation_only);
  // Each list holds one entry although the function was registered twice, so it will run once per
  // event.
  EXPECT_EQ(frame_callbacks().size(), 1u);
  EXPECT_EQ(reset_callbacks().size(), 1u);
  EXPECT_EQ(apu_write_callbacks().size(), 1u);
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 2048u);
  // The size bounds themselves are accepted.
  registry_reset_for_tests();
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(1024), 1);
  // A second request for a different size would be refused, so the first one has to be cleared.
  registry_reset_for_tests();
  EXPECT_EQ(snes_mod_request_synthetic_sram_c(131072), 1);
  registry_reset_for_tests();
}

void frame_in_activation() { s_log.push_back("frame"); }
// Registers a frame callback while activation is under way. It has to survive, whereas hooks added
// before activation are dropped.
void reset_registers() {
  s_log.push_back("reset");
  snes_mod_register_frame_callback(frame_in_activation);
}
void activate_first() { s_log.push_back("first"); }
void activate_second() { s_log.push_back("second"); }
void stale_frame() { s_log.push_back("stale"); }

// Activation first drops the frame callbacks, write filters and SRAM request left from the
// previous run, then runs the reset callbacks, then the plugins of the committed plan. Plugins and
// reset callbacks themselves stay registered.
TEST(ModHooks, ActivationRebuildsTheRunsHooks) {
  registry_reset_for_tests();
  s_log.clear();
  ModFixture f;
  // Plugin ids in id order: "act.a" before "act.b", whatever the package order.
  f.put("pkg.one", "1.0", mod_feature("main", true, {"act.b"}));
  // pkg.one comes first but asks for act.b, so going by packages would log "second" before
  // "first".
  f.put("pkg.two", "1.0", mod_feature("main", true, {"act.a"}));
  ASSERT_EQ(snes_mod_register_activation_plugin("act.a", activate_first), 1);
  ASSERT_EQ(snes_mod_register_activation_plugin("act.b", activate_second), 1);
  ASSERT_EQ(snes_mod_register_reset_callback(reset_registers), 1);
  // Discards what earlier tests left in the shared runtime, so the next call really finds it
  // uninitialised.
  state() = Runtime();
  snes_mod_runtime_activate_plugins_c();  // before initialisation: nothing
  EXPECT_TRUE(s_log.empty());
  ASSERT_TRUE(f.init());
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << snes_mod_runtime_last_error_c();
  // This and the two calls below stand for leftovers of an earlier run, placed after the commit
  // and before the activation.
  snes_mod_register_frame_callback(stale_frame);
  snes_mod_register_apu_write_callback(apu_a);
  snes_mod_request_synthetic_sram_c(8192);
  snes_mod_runtime_activate_plugins_c();
  EXPECT_EQ(s_log, (std::vector<std::string>{"reset", "first", "second"}));
  // stale_frame is gone and the callback added by reset_registers is there, so the clearing
  // happens before the reset callbacks run.
  EXPECT_EQ(frame_callbacks(), (std::vector<ModCallbackFn>{frame_in_activation}));
  EXPECT_TRUE(apu_write_callbacks().empty());
  EXPECT_EQ(snes_mod_runtime_synthetic_sram_size_c(), 0u);
  s_log.clear();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(s_log, (std::vector<std::string>{"frame"}));
  registry_reset_for_tests();
}

void activate_throws() { throw std::runtime_error("plugin broke"); }

TEST(ModHooks, AFailingActivationStopsThePluginsAfterIt) {
  registry_reset_for_tests();
  s_log.clear();
  ModFixture f;
  // Both plugins belong to one feature, and fail.a comes first in id order, so its exception is
  // raised before fail.b has its turn.
  f.put("pkg", "1.0", mod_feature("main", true, {"fail.a", "fail.b"}));
  ASSERT_EQ(snes_mod_register_activation_plugin("fail.a", activate_throws), 1);
  ASSERT_EQ(snes_mod_register_activation_plugin("fail.b", activate_second), 1);
  ASSERT_TRUE(f.init());
  ASSERT_EQ(snes_mod_runtime_commit_c(nullptr), 1) << snes_mod_runtime_last_error_c();
  testing::internal::CaptureStderr();
  snes_mod_runtime_activate_plugins_c();
  // The exception does not leave the C function; it ends up as one line that names the function
  // and the cause.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_activate_plugins_c failed: plugin broke\n");
  // activate_second would have logged "second", so an empty log shows it was not reached.
  EXPECT_TRUE(s_log.empty());
  registry_reset_for_tests();
}

void tick_one() { s_log.push_back("1"); }
// Throws in the first frame and not in the second. In the first, the log has 2 entries after the
// push, and 2 is below 3. In the second it already holds "1", "2", "1", so the push makes 4.
void tick_two() {
  s_log.push_back("2");
  if (s_log.size() < 3) throw std::runtime_error("tick broke");
}
void tick_three() { s_log.push_back("3"); }

TEST(ModHooks, AnExceptionSkipsTheRestOfThatFrameOnly) {
  registry_reset_for_tests();
  s_log.clear();
  snes_mod_register_frame_callback(tick_one);
  snes_mod_register_frame_callback(tick_two);
  snes_mod_register_frame_callback(tick_three);
  testing::internal::CaptureStderr();
  snes_mod_runtime_frame_tick_c();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_frame_tick_c failed: tick broke\n");
  EXPECT_EQ(s_log, (std::vector<std::string>{"1", "2"}));
  // The last error has a general prefix where the printed line names the function.
  EXPECT_STREQ(snes_mod_runtime_last_error_c(), "Mods are unavailable: tick broke");
  snes_mod_runtime_frame_tick_c();
  // The second frame starts again from the first callback and reaches tick_three, so a callback
  // that threw stays registered.
  EXPECT_EQ(s_log, (std::vector<std::string>{"1", "2", "1", "2", "3"}));
  registry_reset_for_tests();
}

std::vector<std::pair<uint16_t, uint8_t>> s_writes;
// Returning 1 keeps the write from the port and 0 passes it on. Both cases are recorded, so the
// test can tell a swallowed write from one the filter never saw.
int swallow_port0(uint16_t address, uint8_t value) {
  s_writes.emplace_back(address, value);
  return address == 0x2140 ? 1 : 0;
}
int throwing_filter(uint16_t, uint8_t) { throw std::runtime_error("filter broke"); }

TEST(ModHooks, WriteFilterOnARunningMachine) {
  registry_reset_for_tests();
  // Connects the engine's APU writes and cartridge setup with the mod registry; the filters and
  // the SRAM request act through these hooks.
  snes_mod_runtime_install_hooks_c();
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  // Known values that differ from all later writes, so a port that changes can be told from one
  // that does not.
  m.snes->apu->in_ports[0] = 0x11;
  m.snes->apu->in_ports[1] = 0x22;
  WriteReg(0x2140, 0x99);  // no callback: the write reaches the port
  EXPECT_EQ(m.snes->apu->in_ports[0], 0x99);
  ASSERT_EQ(snes_mod_register_apu_write_callback(swallow_port0), 1);
  s_writes.clear();
  WriteReg(0x2140, 0x55);
  // The next address belongs to port 1, for which the filter returns 0.
  WriteReg(0x2141, 0x66);
  EXPECT_EQ(m.snes->apu->in_ports[0], 0x99);  // taken by the callback
  EXPECT_EQ(m.snes->apu->in_ports[1], 0x66);
  EXPECT_EQ(s_writes, (std::vector<std::pair<uint16_t, uint8_t>>{{0x2140, 0x55}, {0x2141, 0x66}}));
  // A filter that throws lets the write through.
  registry_reset_for_tests();
  // The reset above removed swallow_port0, which would otherwise take the write to port 0 itself.
  snes_mod_register_apu_write_callback(throwing_filter);
  testing::internal::CaptureStderr();
  WriteReg(0x2140, 0x77);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mods: snes_mod_runtime_filter_apu_write_c failed: filter broke\n");
  EXPECT_EQ(m.snes->apu->in_ports[0], 0x77);
  registry_reset_for_tests();
}

TEST(ModHooks, SyntheticSramRequestedBeforeTheConsoleIsBuilt) {
  registry_reset_for_tests();
  snes_mod_runtime_install_hooks_c();
  const std::vector<uint8_t> rom = make_lorom(0x20000);  // the header declares no SRAM
  {
    // The control case: without a request the cartridge has no SRAM. The inner scope destroys this
    // machine before the next one is built.
    GuestMachine plain(rom);
    EXPECT_EQ(plain.snes->cart->sram_size, 0u);
  }
  // The size is taken while the console is built, so the request has to come before the
  // GuestMachine below.
  ASSERT_EQ(snes_mod_request_synthetic_sram_c(8192), 1);
  GuestMachine m(rom);
  EXPECT_EQ(m.snes->cart->sram_size, 8192u);
  // The engine's own size variable has to agree with the cartridge's.
  EXPECT_EQ(g_sram_size, 8192);
  registry_reset_for_tests();
}

TEST(ModQueries, OptionsPathsVersionsAndTheEngineOwnedFeature) {
  ModFixture f;
  const std::string options =
      "\n[[option]]\nfeature = \"main\"\nid = \"speed\"\nlabel = \"Speed\"\ntype = \"integer\"\nmin = 0\nmax = 9\n"
      "default = \"4\"\n"
      "\n[[option]]\nfeature = \"main\"\nid = \"flag\"\nlabel = \"Flag\"\ntype = \"boolean\"\n";
  f.put("pkg", "1.0", mod_feature("main", true) + options + mod_resource("main", "file", "required = false\n"));
  // The two versions disagree on purpose: 1.0 has main on and no newer, while 2.0 has newer on and
  // main off. The answers therefore show which version was consulted.
  f.put("pkg", "2.0", mod_feature("newer", true) + mod_feature("main", false) + options +
                          mod_resource("main", "file", "required = false\n"));
  char buffer[16];
  state() = Runtime();  // not initialised yet
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "main"), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "main", "speed", buffer, sizeof buffer), 0);
  ASSERT_TRUE(f.init());
  Runtime& r = state();
  // Chooses the older version, as 2.0 would be used without a choice.
  r.selection["pkg"].version = "1.0";
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "main"), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "newer"), 0);  // only the other version has it
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c(nullptr, "main"), 0);
  ASSERT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "main", "speed", buffer, sizeof buffer), 1);
  // No value is stored, so the answer is the default from the manifest.
  EXPECT_STREQ(buffer, "4");
  ASSERT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "main", "flag", buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "false");
  // Written straight into the selection, past the check that would refuse a value above 9, because
  // the test needs a text longer than its buffer.
  r.selection["pkg"].features["main"].values["speed"] = "123456";
  ASSERT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "main", "speed", buffer, 4), 1);
  EXPECT_STREQ(buffer, "123");  // cut, still answered
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "main", "none", buffer, sizeof buffer), 0);
  EXPECT_EQ(snes_mod_runtime_feature_option_value_c("pkg", "main", "speed", buffer, 0), 0);

  // A path of size - 1 bytes fits; one of size bytes does not, and leaves the empty text.
  r.selection["pkg"].features["main"].resources["file"] = std::string(15, 'p');
  // Fifteen characters and the terminator fill the 16 bytes exactly. A path that is too long
  // fails, while an option value that is too long is cut.
  EXPECT_TRUE(snes_mod_runtime_resource_path_c("pkg", "main", "file", buffer, sizeof buffer));
  EXPECT_EQ(std::string(buffer), std::string(15, 'p'));
  r.selection["pkg"].features["main"].resources["file"] = std::string(16, 'p');
  EXPECT_FALSE(snes_mod_runtime_resource_path_c("pkg", "main", "file", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  // Fills the buffer so that the empty text afterwards must have been written by the failing call.
  snprintf(buffer, sizeof buffer, "old");
  EXPECT_FALSE(snes_mod_runtime_resource_path_c("pkg", "main", "other", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");

  // A chosen version that is gone answers for the greatest one.
  r.selection["pkg"].version = "0.5";
  // With 0.5 not installed the answers come from 2.0, the reverse of those given for 1.0.
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "newer"), 1);
  EXPECT_EQ(snes_mod_runtime_feature_enabled_c("pkg", "main"), 0);

  // The engine-owned feature answers whether coverage capture is on.
  // (The answer is taken first: asking passes the player's choice on to coverage capture.)
  int answer = snes_mod_runtime_feature_enabled_c(kCoveragePackageId, "capture");
  EXPECT_EQ(answer, tier2_capture_enabled() ? 1 : 0);
  // Adds a player's choice for the feature. The answer is still compared with the capture state
  // itself, not with this choice.
  r.selection[kCoveragePackageId].features["capture"] = FeatureSelection{true, true, {}, {}};
  answer = snes_mod_runtime_feature_enabled_c(kCoveragePackageId, "capture");
  EXPECT_EQ(answer, tier2_capture_enabled() ? 1 : 0);
  // The capture setting outlives this test's runtime, so it is put back for the tests that follow.
  tier2_capture_set_selection(0);
}

}  // namespace
