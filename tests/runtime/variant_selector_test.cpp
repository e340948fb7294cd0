// The variant selector over builtin variants: when it shows, which buttons the game sees while
// browsing, the profile cycle, switches to usable and unusable entries, buttons withheld until
// released, the group order, and a few pixels of the bar it draws.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/content_variant.h"
#include "runtime/variant_selector.h"

namespace {

constexpr uint32_t kWatch = 0x1234;
constexpr uint8_t kShowValue = 0x07;
constexpr uint32_t kB = kSelectorPadB, kY = kSelectorPadY, kSelect = 0x004,
                   kStart = kSelectorPadStart, kUp = kSelectorPadUp, kDown = kSelectorPadDown,
                   kLeft = kSelectorPadLeft, kRight = kSelectorPadRight, kA = kSelectorPadA,
                   kX = kSelectorPadX, kL = 0x400, kR = 0x800;

class VariantSelectorTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> wram = std::vector<uint8_t>(0x20000, 0);

  void SetUp() override {
    snes_variant_reset_for_tests();
    snes_variant_selector_filter_input(0, nullptr);  // hidden, nothing held from an earlier test
    snes_variant_selector_sync();
    wram[kWatch] = kShowValue;
  }
  void TearDown() override { snes_variant_reset_for_tests(); }

  // Builtins "a", "b", "c" in group "g" (registered c, a, b with orders putting them a, b, c),
  // plus one in another group; "a" is active (the first builtin registered becomes active, so
  // the order of registration decides it: "a" is registered first).
  void three(bool b_usable = true) {
    snes_variant_register_builtin("a", "Alpha", "main", "g", 0, 1, kWatch, kShowValue);
    snes_variant_register_builtin("c", "Gamma", "main", "g", 5, 1, kWatch, kShowValue);
    snes_variant_register_builtin("elsewhere", "", "main", "other", 1, 1, kWatch, kShowValue);
    snes_variant_register_builtin("b", "Beta", "main", "g", 5, 1, kWatch, kShowValue);
    if (!b_usable) {
      SnesVariant* b = snes_variant_find("b");
      b->usable = 0;
      snprintf(b->status, sizeof(b->status), "enable it in Mods");
    }
    snes_variant_selector_sync();
  }

  // One frame with these buttons held; returns what the game sees.
  uint32_t frame(uint32_t pad) { return snes_variant_selector_filter_input(pad, wram.data()); }
  // Press and release.
  uint32_t tap(uint32_t pad) {
    const uint32_t seen = frame(pad);
    frame(0);
    return seen;
  }
};

}  // namespace

TEST_F(VariantSelectorTest, ShowsOnlyWhenEverythingAgrees) {
  snes_variant_register_builtin("solo", "Solo", "main", "g", 0, 1, kWatch, kShowValue);
  snes_variant_selector_sync();
  EXPECT_EQ(frame(kLeft), kLeft);  // a group of one never shows
  EXPECT_FALSE(snes_variant_selector_visible());

  snes_variant_register_builtin("two", "Two", "main", "g", 1, 1, kWatch, kShowValue);
  EXPECT_EQ(frame(0), 0u);
  EXPECT_TRUE(snes_variant_selector_visible());

  SnesVariant* active = snes_variant_active();
  struct HideCase {
    const char* name;
    int32_t selector_enabled;
    uint32_t watch_address;
    uint8_t wram_value;
    bool with_wram;
  };
  const HideCase cases[] = {
      {"selector off for the variant", 0, kWatch, kShowValue, true},
      {"watch byte differs", 1, kWatch, kShowValue + 1, true},
      {"no WRAM", 1, kWatch, kShowValue, false},
      {"watch address beyond WRAM", 1, 0x20000, kShowValue, true},
  };
  for (const HideCase& c : cases) {
    SCOPED_TRACE(c.name);
    active->selector_enabled = c.selector_enabled;
    active->watch_address = c.watch_address;
    wram[kWatch] = c.wram_value;
    EXPECT_EQ(snes_variant_selector_filter_input(kRight | kA, c.with_wram ? wram.data() : nullptr),
              kRight | kA);
    EXPECT_FALSE(snes_variant_selector_visible());
    snes_variant_selector_filter_input(0, wram.data());
    active->selector_enabled = 1;
    active->watch_address = kWatch;
    wram[kWatch] = kShowValue;
  }
}

TEST_F(VariantSelectorTest, GroupOrderAndWrappingHighlight) {
  three();
  EXPECT_EQ(frame(0), 0u);
  ASSERT_TRUE(snes_variant_selector_visible());
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);  // "a", order 0
  tap(kRight);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 1);  // "c": equal orders keep registry order
  tap(kRight);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 2);  // "b"
  tap(kRight);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);  // wraps; the other group is left out
  tap(kLeft);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 2);  // Left on the first goes to the last
}

TEST_F(VariantSelectorTest, ProfileCycle) {
  three();
  frame(0);
  tap(kRight);
  EXPECT_EQ(snes_variant_selector_highlight_profile(), 1);  // another entry starts at profile 1
  const int up[] = {3, 2, 1, 3};
  for (int want : up) {
    tap(kUp);
    EXPECT_EQ(snes_variant_selector_highlight_profile(), want);
  }
  const int down[] = {1, 2, 3, 1};
  for (int want : down) {
    tap(kDown);
    EXPECT_EQ(snes_variant_selector_highlight_profile(), want);
  }
  // On the active entry Up and Down do nothing and reach the game.
  tap(kLeft);
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);
  EXPECT_EQ(snes_variant_selector_highlight_profile(), snes_variant_active_profile());
  EXPECT_EQ(tap(kUp), kUp);
  EXPECT_EQ(snes_variant_selector_highlight_profile(), 1);
}

TEST_F(VariantSelectorTest, BrowsingMasksTheGamesButtons) {
  three();
  frame(0);
  EXPECT_EQ(tap(kA | kL), kA | kL);  // on the active entry the game sees everything
  EXPECT_EQ(tap(kRight), 0u);        // the press that moves is withheld
  const uint32_t all = 0xFFF;
  EXPECT_EQ(frame(all & ~(kA | kStart | kB | kY | kX | kUp | kDown | kLeft | kRight)),
            kSelect | kL | kR);
  frame(0);
  EXPECT_EQ(frame(kSelect | kL | kR | kUp), kSelect | kL | kR);
  frame(0);
}

TEST_F(VariantSelectorTest, SwitchesOnlyToUsableEntries) {
  three(/*b_usable=*/false);
  frame(0);
  tap(kLeft);  // onto "b", which is unusable
  ASSERT_EQ(snes_variant_selector_highlight_index(), 2);
  EXPECT_EQ(tap(kA), 0u);  // the game still does not see A
  const SnesVariant* entry = nullptr;
  int profile = 0;
  EXPECT_FALSE(snes_variant_selector_take_switch(&entry, &profile));

  tap(kLeft);  // onto "c"
  tap(kDown);  // profile 2
  EXPECT_EQ(tap(kStart), 0u);
  ASSERT_TRUE(snes_variant_selector_take_switch(&entry, &profile));
  EXPECT_STREQ(entry->id, "c");
  EXPECT_EQ(profile, 2);
  EXPECT_FALSE(snes_variant_selector_take_switch(&entry, &profile));  // taken once

  // B, Y or X returns to the active entry with its profile.
  for (uint32_t back : {kB, kY, kX}) {
    tap(kRight);
    ASSERT_NE(snes_variant_selector_highlight_index(), 0);
    EXPECT_EQ(tap(back), 0u);
    EXPECT_EQ(snes_variant_selector_highlight_index(), 0);
  }

  // A pending switch ends with a sync.
  tap(kLeft);
  tap(kLeft);
  tap(kA);
  snes_variant_selector_sync();
  EXPECT_FALSE(snes_variant_selector_take_switch(&entry, &profile));
}

TEST_F(VariantSelectorTest, HeldButtonStaysHiddenUntilReleased) {
  three();
  frame(0);
  EXPECT_EQ(frame(kRight), 0u);       // moves onto "c" and stays held
  EXPECT_EQ(frame(kRight | kB), 0u);  // B brings the highlight home; both are withheld
  EXPECT_EQ(snes_variant_selector_highlight_index(), 0);
  EXPECT_EQ(frame(kRight | kB | kL), kL);  // still held: still hidden, though back on the active
  EXPECT_EQ(frame(kB), 0u);                // Right released
  EXPECT_EQ(frame(0), 0u);
  EXPECT_EQ(frame(kRight), 0u);  // a fresh press moves again
  EXPECT_EQ(snes_variant_selector_highlight_index(), 1);
}

TEST_F(VariantSelectorTest, DrawsTheBar) {
  three();
  const int width = 256, height = 40, pitch = 300 * 4;  // a pitch wider than the picture
  std::vector<uint32_t> pixels(size_t(pitch / 4) * height + 16, 0x12345678);
  snes_variant_selector_draw(pixels.data(), pitch, width, height);
  EXPECT_EQ(pixels[4 * 300], 0x12345678u);  // not visible yet: nothing drawn

  frame(0);
  snes_variant_selector_draw(pixels.data(), pitch, width, height);
  auto at = [&](int x, int y) { return pixels[size_t(y) * 300 + x]; };
  EXPECT_EQ(at(0, 3), 0x12345678u);
  EXPECT_EQ(at(0, 4), 0xC0101018u);
  EXPECT_EQ(at(255, 29), 0xC0101018u);
  EXPECT_EQ(at(0, 30), 0x12345678u);
  EXPECT_EQ(at(256, 10), 0x12345678u);  // the bar spans the picture, not the pitch
  // Three dots of 4x2, 6 apart, centred: 16 pixels from x 120, rows 27 and 28.
  EXPECT_EQ(at(120, 27), 0xFFFFD24Du);  // the highlighted one
  EXPECT_EQ(at(123, 28), 0xFFFFD24Du);
  EXPECT_EQ(at(126, 27), 0xFF8A8A96u);
  EXPECT_EQ(at(132, 28), 0xFF8A8A96u);
  EXPECT_EQ(at(124, 27), 0xC0101018u);
  // "ALPHA" in green, centred at y 7: 40 pixels wide from x 108. The top row of "A" (0x0C) sets
  // its columns 2 and 3.
  EXPECT_EQ(at(110, 7), 0xFF6BE06Bu);
  EXPECT_EQ(at(109, 7), 0xC0101018u);
  for (size_t i = size_t(pitch / 4) * height; i < pixels.size(); i++)
    ASSERT_EQ(pixels[i], 0x12345678u);
}
