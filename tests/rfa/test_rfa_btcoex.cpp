// Bluetooth-coexistence operations of the RF chip against the chip model:
// the field setters with their keep masks and argument encodings, the level
// registers with their read-back widths, the window access, the one-time
// level-D set-up, the WSI clock sequence and the interface start-up order
// of the coexistence code with its read-back check, for every variant.
#include <gtest/gtest.h>

#include <vector>

#include "rfa/rfa_api.h"
#include "tests/rfa/rfa_test_env.h"
#include "tests/support/plat_ops_double.h"

namespace {

using namespace rfa_test;

uint32_t g_hw_variant;
uint8_t g_driver_mode;

const rf_chip_btcoex_ops& kDefault = rf_chip_btcoex_ops_default;
const rf_chip_btcoex_ops& k4007 = rf_chip_btcoex_ops_4007;
const rf_chip_btcoex_ops& k4019 = rf_chip_btcoex_ops_4019;

class RfaBtcoex : public ::testing::Test {
 protected:
  void SetUp() override {
    whal_reg_nowait = 1;
    g_blocked = 0;
    g_hw_variant = 0;
    g_driver_mode = 0;
    whal_reg_pd_register(&kGuard);
    test_plat::registered().hw_variant = [] { return g_hw_variant; };
    test_plat::ops.driver_mode = [] { return g_driver_mode; };
    hw::set_access_log(true);
    rf::clear_log();
  }
  void TearDown() override { whal_reg_pd_register(nullptr); }
};

// Levels A-D of each variant: the value written as it is, read back with
// the variant's width; the blocked read-back values.
TEST_F(RfaBtcoex, LevelsPerVariant) {
  struct Case {
    const char* name;
    const rf_chip_btcoex_ops* t;
    uint32_t reg[4], width, blocked;
  };
  const Case cases[] = {
      {"default", &kDefault, {0x281420, 0x281424, 0x281418, 0x28141C}, 0x1FF, 0xEF},
      {"0x4007", &k4007, {0x281418, 0x28141C, 0x281410, 0x281414}, 0xFF, 0xEF},
      {"0x4019", &k4019, {0x28F420, 0x28F424, 0x28F418, 0x28F41C}, 0xFFF, 0xEEF},
  };
  for (const Case& c : cases) {
    void (*set[4])(uint32_t) = {c.t->set_level_a, c.t->set_level_b, c.t->set_level_c, c.t->set_level_d};
    uint32_t (*get[4])(void) = {c.t->get_level_a, c.t->get_level_b, c.t->get_level_c, c.t->get_level_d};
    for (uint32_t l = 0; l < 4; ++l) {
      set[l](65);
      EXPECT_EQ(65u, win(c.reg[l])) << c.name << " level " << l;
      EXPECT_EQ(65u, get[l]()) << c.name << " level " << l;
      set[l](0xABCDE);
      EXPECT_EQ(0xABCDEu, win(c.reg[l])) << c.name;
      EXPECT_EQ(0xABCDEu & c.width, get[l]()) << c.name << " level " << l;
      g_blocked = 1;
      EXPECT_EQ(c.blocked, get[l]()) << c.name << " blocked level " << l;
      g_blocked = 0;
    }
  }
}

// Field setters: the register word after the slot, from a given old word.
TEST_F(RfaBtcoex, FieldSetters) {
  struct Case {
    const char* name;
    void (*run)(void);
    uint32_t reg, old, expect;
  };
  const Case cases[] = {
      // default family, block 0x287000
      {"enable on", [] { kDefault.set_if_enable(1); }, 0x2870B8, 0xFFFFFFFF, 0x1FFF},
      {"enable 2 counts as off", [] { kDefault.set_if_enable(2); }, 0x2870B8, 0xFFFFFFFF, 0x7FF},
      {"enable on from 0", [] { kDefault.set_if_enable(1); }, 0x2870B8, 0, 0x1800},
      {"ctrl bit 11 on", [] { kDefault.set_ctrl_bit11(1); }, 0x2870B0, 0, 0x800},
      {"ctrl bit 11 with 2", [] { kDefault.set_ctrl_bit11(2); }, 0x2870B0, 0xFFFFFFFF, 0x17FB},
      {"ctrl bit 10 off", [] { kDefault.set_ctrl_bit10(0); }, 0x2870B0, 0xFFFFFFFF, 0x1BFB},
      {"ctrl bit 9 on", [] { kDefault.set_ctrl_bit9(1); }, 0x2870B0, 0xFFFFFFFF, 0x1FFB},
      {"trigger", [] { kDefault.trigger(); }, 0x2870B4, 0xFFFFFFFF, 1},
      {"mode bit 2", [] { kDefault.set_mode_bit2(); }, 0x2870BC, 0xFF, 0xF},
      {"priority", [] { kDefault.set_priority(0x1234, 0x15678); }, 0x287014, 0, 0x12345678},
      {"top field 3", [] { kDefault.set_top_field(3); }, 0x294308, 0xFFFFFFFF, 0xFFFFFFC0},
      {"top field 1", [] { kDefault.set_top_field(1); }, 0x294308, 0, 0x4000000},
      {"config if +0x6C", [] { kDefault.config_if(); }, 0x28706C, 0xFFFFFFFF, 0x3FFFDF},
      {"config if +0xB8", [] { kDefault.config_if(); }, 0x2870B8, 0xFFFFFFFF, 0x1FFF},
      {"top bits 7-8 set", [] { kDefault.set_top_bits7_8(); }, 0x294000, 0, 0x180},
      {"top bits 7-8 clear", [] { kDefault.clear_top_bits7_8(); }, 0x294000, 0xFFFFFFFF, 0xFE7F},
      // 0x4007: the default's block
      {"4007 enable on", [] { k4007.set_if_enable(1); }, 0x2870B8, 0, 0x1800},
      {"4007 enable off", [] { k4007.set_if_enable(0); }, 0x2870B8, 0xFFFFFFFF, 0x7FF},
      {"4007 ctrl bit 10", [] { k4007.set_ctrl_bit10(1); }, 0x2870B0, 0, 0x400},
      {"4007 priority", [] { k4007.set_priority(0, 10240); }, 0x287014, 0xFFFFFFFF, 10240},
      // the second write keeps bits 16-23 only: the high half's top byte is lost
      {"4007 priority halves", [] { k4007.set_priority(0x1234, 0x5678); }, 0x287014, 0, 0x345678},
      // 0x4019: block 0x285000
      {"4019 enable on", [] { k4019.set_if_enable(1); }, 0x2850B8, 0, 0x1800},
      {"4019 ctrl bit 11", [] { k4019.set_ctrl_bit11(1); }, 0x2850B0, 0xFFFFFFFF, 0x7FFF},
      {"4019 ctrl bit 10 off", [] { k4019.set_ctrl_bit10(0); }, 0x2850B0, 0xFFFFFFFF, 0x7BFF},
      {"4019 ctrl bit 9 off", [] { k4019.set_ctrl_bit9(0); }, 0x2850B0, 0xFFFFFFFF, 0x7DFF},
      {"4019 trigger", [] { k4019.trigger(); }, 0x2850B4, 0xFFFFFFFF, 3},
      {"4019 mode bit 2", [] { k4019.set_mode_bit2(); }, 0x2850BC, 0, 4},
      {"4019 top field", [] { k4019.set_top_field(3); }, 0x294854, 0xFFFFFFFF, 0xFEFFBFEC},
      {"4019 config if", [] { k4019.config_if(); }, 0x28506C, 0xFFFFFFFF, 0x1FFFFDF},
      {"4019 top bits set", [] { k4019.set_top_bits7_8(); }, 0x294040, 0, 0xC},
      {"4019 top bits clear", [] { k4019.clear_top_bits7_8(); }, 0x294040, 0xFFFFFFFF, 0x7F833},
  };
  for (const Case& c : cases) {
    put(c.reg, c.old);
    c.run();
    EXPECT_EQ(c.expect, win(c.reg)) << c.name;
  }
}

// Slots that are no-ops write nothing; the missing ones are empty.
TEST_F(RfaBtcoex, NoOpAndEmptySlots) {
  k4007.trigger();
  k4007.set_top_field(3);
  k4007.init_level_d();
  k4019.init_level_d();
  g_driver_mode = 1;
  k4019.clear_top_bits7_8();
  EXPECT_TRUE(rf::writes().empty());
  EXPECT_EQ(nullptr, k4007.config_if);
  EXPECT_EQ(nullptr, k4007.read_reg);
  EXPECT_EQ(nullptr, k4007.write_reg);
  EXPECT_EQ(nullptr, k4007.set_top_bits7_8);
  EXPECT_EQ(nullptr, k4007.clear_top_bits7_8);
  EXPECT_EQ(nullptr, k4007.set_wsi_clk_30mhz);
  EXPECT_EQ(nullptr, k4019.set_wsi_clk_30mhz);
  EXPECT_EQ(kDefault.get_priority_low, k4007.get_priority_low);
  EXPECT_EQ(kDefault.read_reg, k4019.read_reg);
  EXPECT_EQ(kDefault.write_reg, k4019.write_reg);
}

// Level D set-up: only on hardware variants 1 and 21.
TEST_F(RfaBtcoex, InitLevelDByHardwareVariant) {
  const struct {
    uint32_t variant;
    bool writes;
  } cases[] = {{0, false}, {1, true}, {2, false}, {21, true}, {22, false}};
  for (const auto& c : cases) {
    g_hw_variant = c.variant;
    put(0x28141C, 0xFFF);
    rf::clear_log();
    kDefault.init_level_d();
    EXPECT_EQ(c.writes ? 0x1FFu : 0xFFFu, win(0x28141C)) << c.variant;
    EXPECT_EQ(c.writes ? 1u : 0u, rf::writes().size()) << c.variant;
  }
}

// Window access through slots 19/20; offsets outside the window refused.
TEST_F(RfaBtcoex, WindowRegisterAccess) {
  kDefault.write_reg(0x1420, 65);
  EXPECT_EQ(65u, win(0x281420));
  EXPECT_EQ(65u, kDefault.read_reg(0x1420));
  EXPECT_EQ(65u, kDefault.get_level_a());
  rf::clear_log();
  for (uint32_t off : {0x40000u, 0xFFFFFFFCu, 0x1422u}) {
    EXPECT_EQ(0xDEADBEEFu, kDefault.read_reg(off)) << off;
    kDefault.write_reg(off, 1);
  }
  EXPECT_TRUE(rf::writes().empty());
  EXPECT_EQ(0u, win(0x2C0000));
  g_blocked = 1;
  EXPECT_EQ(0xDEADBEEFu, kDefault.read_reg(0x1420));
  kDefault.write_reg(0x1420, 7);
  g_blocked = 0;
  EXPECT_EQ(65u, win(0x281420));
}

// WSI clock: two writes of each interface register, bit 0 pulsed.
TEST_F(RfaBtcoex, WsiClockSequence) {
  put(0x1D6040, 0xFFFFFFFF);
  put(0x1D603C, 0xFFFFFFFF);
  kDefault.set_wsi_clk_30mhz();
  EXPECT_EQ((std::vector<uint32_t>{0x21F, 0x20F}), rf::writes_to(0x1D6040));
  EXPECT_EQ((std::vector<uint32_t>{0x80000013, 0x80000012}), rf::writes_to(0x1D603C));
}

// The coexistence code's interface start-up and its check: configuration,
// levels A and B 65, priority (0, 10240), control bits 10 off, 9 and 11
// on, enable; the check reads back 10240, 65 and 65.
TEST_F(RfaBtcoex, InterfaceStartUpAndCheck) {
  struct Case {
    const char* name;
    const rf_chip_btcoex_ops* t;
    uint32_t block;
  };
  for (const Case& c : {Case{"default", &kDefault, 0x287000}, Case{"0x4007", &k4007, 0x287000},
                        Case{"0x4019", &k4019, 0x285000}}) {
    if (c.t->config_if) c.t->config_if();
    c.t->set_level_a(65);
    c.t->set_level_b(65);
    c.t->set_priority(0, 10240);
    c.t->set_ctrl_bit10(0);
    c.t->set_ctrl_bit9(1);
    c.t->set_ctrl_bit11(1);
    c.t->set_if_enable(1);
    EXPECT_EQ(10240u, c.t->get_priority_low()) << c.name;
    EXPECT_EQ(65u, c.t->get_level_a()) << c.name;
    EXPECT_EQ(65u, c.t->get_level_b()) << c.name;
    EXPECT_EQ(0xA00u, win(c.block + 0xB0) & 0xE00) << c.name << ": bits 9 and 11 on, 10 off";
    EXPECT_EQ(0x1800u, win(c.block + 0xB8) & 0x1800) << c.name;
  }
}

// With access refused the setters write nothing and the getters give the blocked values.
TEST_F(RfaBtcoex, BlockedAccess) {
  g_blocked = 1;
  for (const rf_chip_btcoex_ops* t : {&kDefault, &k4007, &k4019}) {
    t->set_if_enable(1);
    t->set_ctrl_bit11(1);
    t->set_priority(1, 2);
    t->set_level_a(3);
    t->set_mode_bit2();
    EXPECT_EQ(0xBEEFu, t->get_priority_low());
  }
  kDefault.config_if();
  kDefault.set_wsi_clk_30mhz();
  g_blocked = 0;
  EXPECT_TRUE(rf::writes().empty());
}

}  // namespace
