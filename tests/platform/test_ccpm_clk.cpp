// WLAN clock bring-up (through the "PLATFORM_INIT_CLK" vote), clock restore,
// the RFACTRL bus and platform_ccpm_init with the bring-up model.
#include "ccpm_test_util.h"
#include "platform/ccpm/ccpm_clk.h"
#include "platform/ccpm/ccpm_i.h"
#include "rfa/rfa_api.h"
#include "whal/whal_api.h"
#include "platform/plat_soc.h"
#include "platform/plat_wlan_ss.h"

using namespace ccpm_test;
using sim::hw::Answer;
using sim::hw::win;

class CcpmClk : public PlatFixture {
 protected:
  // Runs the manager up to the WLAN clock vote, in a thread (the bring-up may assert).
  void clk_init() {
    run_in_thread([this] {
      ccpm_mgr_init(0);
      client = ccpm_get_client(1, "PLATFORM_CLIENT", 0);
      result = ccpm_request_wlan_pwr(client, CCPM_MODE_PLATFORM_INIT_CLK, CCPM_REQ_INIT, nullptr);
      done = true;
    });
  }
  static bool wrote(uint32_t off) { return !sim::hw::writes_to(win(off)).empty(); }
  ccpm_client* client = nullptr;
  uint32_t result = 99;
  bool done = false;
};

TEST_F(CcpmClk, BringUpProgramsMuxesBranchesAndThePll) {
  sim::hw::poke(win(0x1d6040), 0xffffffff);   // wsi domain configuration register: old bits kept outside 0x71f
  clk_init();
  ASSERT_TRUE(done);
  EXPECT_EQ(0u, result);
  EXPECT_EQ(0, sim::fatal_count());
  // Mux formula: (old & ~0x71f) | (select << 8 & 0x700) | (divider & 31); command |= 0x91.
  EXPECT_EQ((0xffffffffu & ~0x71fu) | (2u << 8) | 15u, sim::hw::peek(win(0x1d6040)));
  EXPECT_EQ(0x91u, sim::hw::peek(win(0x1d603c)) & 0x91u);
  EXPECT_EQ((1u << 8) | 1u, sim::hw::peek(win(0x1d3080)));   // phy1: key 18 -> select 1, divider 1
  // The reference clock's key 1 is not in the source map.
  EXPECT_FALSE(wrote(0x1d6030));
  EXPECT_TRUE(log_has("In ccpm_set_clk_mux_source: Invalid clock value"));
  // Branches: enable values, or'ed in.
  EXPECT_EQ(0x111u, sim::hw::peek(win(0x1d1030 + 0x100)));   // torq_css_noc_clk
  EXPECT_EQ(0x201u, sim::hw::peek(win(0x1d307c + 0x100 + 6 * 4)));   // torq_phy1_160_clk
  EXPECT_EQ(1u, sim::hw::peek(win(CCPM_REG_RFACTRL_CBCR)));
  EXPECT_EQ(1u, sim::hw::peek(0xA0144014u));
  EXPECT_EQ(47 + 6, log_count(":ccpm_rcgr_root_clks_init: cbcr"));   // 47 branches and the 6 global ones
  // PLL: the XO type 2 row and the PLL table.
  EXPECT_EQ(25u, sim::hw::peek(win(CCPM_REG_PLL_L_VAL)));
  EXPECT_EQ(0x109u, sim::hw::peek(win(CCPM_REG_PLL_USER_CTL)));
  EXPECT_EQ(0x100189b0u, sim::hw::peek(win(CCPM_REG_PLL_CONFIG_CTL)));
  EXPECT_EQ(240u, sim::hw::peek(win(CCPM_REG_SRPLL_RESET)) & 0xffff);
  EXPECT_EQ(2640u, sim::hw::peek(win(CCPM_REG_SRPLL_OUT_DIS)) & 0xffff);
  EXPECT_EQ(2u, sim::hw::peek(win(CCPM_REG_SRPLL_XO_TYPE)) & 0xffff);
  EXPECT_TRUE(wrote(CCPM_REG_PLL_ALPHA));
  EXPECT_TRUE(log_has("ccpm_pll_enable: pll lock went through "));
  EXPECT_EQ(1u << 16, sim::hw::peek(win(CCPM_REG_PLL_960_OUT)) & (1u << 16));
  EXPECT_EQ(1500u, sim::hw::peek(win(CCPM_REG_XO_SETTLE_VAL)));
  EXPECT_TRUE(log_has("ccpm_rf_xo_enable: Done!!!"));
  EXPECT_TRUE(log_has("ccpm_pfal_orisca_clk_init: number of clocks:8"));
  // Version 0x4067xxxx is the velor variant; the restart register's reset bit is released.
  EXPECT_EQ(8u, ccpm_ctxt.hw_variant);
  EXPECT_EQ(0u, sim::hw::peek(0xA56C0000u) & 1);
}

TEST_F(CcpmClk, PllVariantsAlphaOrMnOrNeither) {
  const struct {
    uint32_t version;
    uint32_t variant;
    bool alpha, mn;
  } cases[] = {
      {sim::hw::hw_version_for_major(104), 15, false, false},
      {sim::hw::hw_version_for_major(7), 9, false, true},   // locks on bit 16
      {sim::hw::hw_version_for_major(1), 2, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.variant);
    ccpm_mgr_deinit();
    sim::hw::reset();
    sim::hw::set_hw_version(c.version);
    done = false;
    clk_init();
    ASSERT_TRUE(done);
    EXPECT_EQ(0u, result);
    EXPECT_EQ(c.variant, ccpm_ctxt.hw_variant);
    EXPECT_EQ(c.alpha, wrote(CCPM_REG_PLL_ALPHA));
    EXPECT_EQ(c.mn, wrote(CCPM_REG_PLL_M) && wrote(CCPM_REG_PLL_N));
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(CcpmClk, VariantTableOfTheVersionWord) {
  const struct {
    uint32_t version, variant;
  } cases[] = {{0x40000000, 1}, {0x40010000, 2}, {0x40030000, 3}, {0x40030001, 4}, {0x40050000, 5},
               {0x40060000, 7}, {0x40070000, 9}, {0x40090000, 10}, {0x400B0000, 11}, {0x400C0000, 12},
               {0x400D0000, 13}, {0x400E0000, 16}, {0x40640000, 8},  {0x40670000, 8},  {0x40680000, 15},
               {0x40690000, 17}, {0x406A0000, 0},  {0x30010000, 0},  {0x40020000, 0}};
  for (const auto& c : cases) EXPECT_EQ(c.variant, ccpm_hw_variant_of(c.version)) << std::hex << c.version;
  hwio_abs_write32(0xA13C8000u, 0x100);
  EXPECT_EQ(6u, ccpm_hw_variant_of(0x40060000));
}

TEST_F(CcpmClk, PllLockingOnTheThirdAttemptLogsTwoFailures) {
  sim::hw::pll_lock_on_attempt(3);
  clk_init();
  ASSERT_TRUE(done);
  EXPECT_EQ(0u, result);
  EXPECT_EQ(2, log_count("ccpm_pll_enable: PLL lock failed iteration"));
  EXPECT_TRUE(log_has("ccpm_pll_enable: PLL lock failed iteration 2"));
  EXPECT_EQ(3u, sim::hw::pll_enable_attempts());
}

TEST_F(CcpmClk, PllThatNeverLocksIsFatalAfterFiveAttempts) {
  sim::hw::answer(Answer::PllLock, false);
  clk_init();
  EXPECT_FALSE(done);
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_EQ(5, log_count("ccpm_pll_enable: PLL lock failed iteration"));
  EXPECT_TRUE(log_has("PLL lock failed"));
  // The reference clock moved to source 4, divider 1.
  EXPECT_EQ(0x401u, sim::hw::peek(win(CCPM_REG_REF_CFG_RCGR)) & 0x71f);
}

TEST_F(CcpmClk, HardwareThatStaysInResetIsFatal) {
  sim::hw::answer(Answer::WrapperUp, false);
  clk_init();
  EXPECT_FALSE(done);
  EXPECT_EQ("Asserted in ccpm_clk.cpp:ccpm_check_hw_reset_status:668", assert_reason());
  EXPECT_EQ(100u, sim::hw::read_count(win(0x20008)));
}

// A WSI interface that never answers: each open-ended wait of the XO start is
// bounded, the failure is logged and "PLATFORM_INIT_CLK" reports 1 without
// touching the PLL.
TEST_F(CcpmClk, XoStartFailuresAreBoundedAndReported) {
  for (Answer a : {Answer::WsiCmdDone, Answer::WsiSync}) {
    ccpm_mgr_deinit();
    sim::hw::reset();
    sim::ulog_clear();
    sim::hw::answer(a, false);
    done = false;
    clk_init();
    ASSERT_TRUE(done);
    EXPECT_EQ(1u, result);
    EXPECT_EQ(1u, ccpm_ctxt.xo_fail);
    EXPECT_TRUE(log_has("ccpm_rf_xo_enable: error in reading xo_type "));
    EXPECT_TRUE(log_has("timed out") || log_has("still set"));
    EXPECT_FALSE(wrote(CCPM_REG_PLL_L_VAL));
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(CcpmClk, XoTypeReadRecoversUpToFiveTimes) {
  // Command-in-progress stays set for the first 20 reads: the wait after the
  // start command recovers after its fifth wait and the type read succeeds.
  sim::hw::answer(Answer::WsiCmdDone, true, 20);
  clk_init();
  ASSERT_TRUE(done);
  EXPECT_EQ(0u, result);
  EXPECT_TRUE(log_has("ccpm_pmm_wsi_err_recovery WSI_CMD"));
  EXPECT_TRUE(log_has("ccpm_rf_xo_enable: Done!!!"));
}

TEST_F(CcpmClk, ClockRestoreByMode) {
  auto reset_and_restore = [](uint32_t mode) {
    sim::hw::reset();
    ccpm_clk_restore(HWIO_FIXED_BASE, mode);
  };
  reset_and_restore(4);
  EXPECT_TRUE(sim::hw::writes().empty());
  reset_and_restore(3);   // only the branches
  EXPECT_EQ(47u, sim::hw::writes().size());
  EXPECT_TRUE(sim::hw::writes_to(win(0x1d6040)).empty());
  reset_and_restore(1);
  EXPECT_EQ((2u << 8) | 23u, sim::hw::peek(win(0x1d6040)));
  reset_and_restore(0);
  EXPECT_EQ((2u << 8) | 11u, sim::hw::peek(win(0x1d6040)));
  EXPECT_EQ((6u << 8) | 1u, sim::hw::peek(win(0x1d6018)));
  // The command bit is pulsed, bits 1, 4 and 31 kept.
  sim::hw::reset();
  sim::hw::poke(win(0x1d3014), 0x80000012u | 0x40);
  ccpm_clk_restore(HWIO_FIXED_BASE, 2);
  EXPECT_EQ((std::vector<uint32_t>{0x80000013u, 0x80000012u}), sim::hw::writes_to(win(0x1d3014)));
  // Branch enable keeps bits 31 and 2, and 4-14 for branches with a divider field.
  sim::hw::reset();
  sim::hw::poke(win(0x1d1130), 0xffffffffu);   // torq_css_noc_clk (divider)
  sim::hw::poke(win(0x1d1134), 0xffffffffu);   // torq_css_wsi_clk
  ccpm_clk_restore(HWIO_FIXED_BASE, 3);
  EXPECT_EQ(0x80007ff5u, sim::hw::peek(win(0x1d1130)));
  EXPECT_EQ(0x80000005u, sim::hw::peek(win(0x1d1134)));
}

TEST_F(CcpmClk, RfactrlBusChannels) {
  ccpm_rfactrl_bus_config(HWIO_FIXED_BASE, 0);
  EXPECT_EQ(0x010006a7u, sim::hw::peek(win(0x2c0000)));
  EXPECT_EQ(0x010006a7u, sim::hw::peek(win(0x2c1000)));
  EXPECT_EQ(1u, sim::hw::peek(win(0x2c1068)));
  sim::hw::reset();
  sim::hw::poke(win(0x2c1000), 0xffffffffu);
  sim::hw::answer(Answer::RfactrlArb, false);
  ccpm_rfactrl_bus_config(HWIO_FIXED_BASE, 1);
  EXPECT_EQ(0x01fffffeu, sim::hw::peek(win(0x2c1000)));
  EXPECT_EQ(5001u, sim::hw::read_count(win(0x2c0060)));   // the keep-bit-0 read, then 5000 polls
  EXPECT_TRUE(sim::hw::writes_to(win(0x2c1068)).empty());
}
