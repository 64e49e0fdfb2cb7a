// Adaptive noise immunity on the PHY and MAC models: the listen time from
// the MAC's cycle counter (120 per microsecond of the virtual clock), the
// error rates from the two PHY-error counters the test sets, the level
// steps and their bounds, the registers of each level, the sleeps, fixed
// mode, the base values a reset re-reads by its reason bits, the poll, the
// commands before the first reset, and the sleep-callback registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_ani.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_whal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_phy.h"
#include "os/cmnos_time.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "whal/whal_main.h"
#include "whal/whal_rate.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "whal/whal_wmac_recipes.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

uint32_t reg(uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); }
uint32_t bits(uint32_t w, uint32_t lo, uint32_t width) { return w >> lo & ((1u << width) - 1); }

struct LpClient {
  uint32_t mac, event;
  std::string name;
};
std::vector<LpClient> g_clients;

halphy_channel chan(uint16_t mhz, uint32_t mode) {
  halphy_channel c{};
  c.mhz = c.band_center_freq1 = mhz;
  c.phy_mode = mode;
  return c;
}

class Ani : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    sim::diag_set_level(MSG_LEGACY_LOW);
    hw::set_hw_version(0x40010000);
    test_rf::set_chip(0x4001);
    g_clients.clear();
    // The MAC hardware abstraction's services as the PHY reaches them, with
    // the low-power registrations recorded.
    for (uint8_t m = 0; m < 2; ++m) {
      g_whal_mac_ctx[m].mac_id = m;
      g_whal_mac_ctx[m].mac_regs = hw::mac::kBlock[m];
    }
    static halphy_whal_ops ops{};
    ops.mac_ctx = [](uint32_t m) { return m < 2 ? &g_whal_mac_ctx[m] : nullptr; };
    ops.mac_id = [](const whal_mac_ctx* m) { return m->mac_id; };
    ops.mac_regs = [](const whal_mac_ctx* m) { return m->mac_regs; };
    ops.wmac_get_state = whal_wmac_get_state;
    ops.mib_cycle_counts = [](whal_mac_ctx* m, uint32_t out[HALPHY_WHAL_MIB_WORDS]) { whalGetMibCycleCounts(m, out); };
    ops.arm_phy_err_counters = whalArmPhyErrCounters;
    ops.chan_freq_to_idx = whal_chan_freq_to_idx;
    ops.lp_callback_register = [](uint32_t mac, uint32_t (*)(uint32_t, uint32_t, uint32_t), uint32_t, uint32_t event,
                                  const char* name) -> uint32_t {
      g_clients.push_back({mac, event, name});
      return 0;
    };
    halphy_whal_register(&ops);
    SetAwake(true);
    halphy_attach();
    p_ = &halphy_phy_list.phys[0];
    c_ = halphy_ani_GetCtx(p_);
    ASSERT_NE(nullptr, c_);
    // Register values as a reset leaves them: the bases the levels add to.
    set_reg(0x110, 10u << 12);
    set_reg(0x1c0, 5u << 6);
    set_reg(0x40598, 20u << 1 | 30u << 16);
    set_reg(0x17c, 40);
    set_reg(0x2274, 1);
    // Start at a whole millisecond of cycles so that the baseline is not 0.
    sim::clock_advance_us(1000);
  }
  void TearDown() override {
    halphy_whal_register(nullptr);
    halphy_ani_fixedMode = 0;
  }
  static void SetAwake(bool awake) {
    whal_wmac_get_mac_ctxt(&g_whal_mac_ctx[0])->state = awake ? WHAL_WMAC_STATE_AWAKE : WHAL_WMAC_STATE_ASLEEP;
  }
  // ANI on and the phy reset to `c` (flags bit 0: the defaults again).
  void EnableOn(const halphy_channel& c, uint32_t flags = 1, uint32_t reason = 0) {
    halphy_ani_Enable(p_, 1);
    halphy_ani_device_AniReset(p_, flags, &c, reason);
  }
  uint32_t Level() const { return HALPHY_ANI_WORD_LEVEL.get(*c_->current); }
  // `ms` of listening with the two counters at `count1`, `count2`, then one measurement.
  void Listen(uint32_t ms, uint32_t count1, uint32_t count2) {
    sim::clock_advance_us(1000ull * ms);
    hw::mac::set_phy_err_counts(0, count1, count2);
    halphy_ani_Process(p_);
  }
  bool Armed() const { return c_->pollTimer.next != CMNOS_TIMER_NOT_ARMED; }
  halphy_phy_handle* p_ = nullptr;
  halphy_ani_ctx* c_ = nullptr;
};

// 300 ms of listening take no decision, the 301st does.
TEST_F(Ani, DecisionOnlyAfterMoreThanTheListenThreshold) {
  EnableOn(chan(5180, 0));
  Listen(300, 0, 1000);
  EXPECT_EQ(0u, Level()) << "exactly 300 ms: the counters keep counting";
  EXPECT_EQ(300u, c_->listenTime);
  Listen(1, 0, 1000);
  EXPECT_EQ(1u, Level());
  EXPECT_EQ(0u, c_->listenTime) << "the counters re-armed";
  EXPECT_EQ(0u, hw::peek(hw::win(hw::mac::kBlock[0] + 0x12148))) << "re-armed with the MAC's saved count";
}

// Rates at each threshold over one second of listening (errors per second
// = the counts), from level 2 on a 2 GHz channel.
TEST_F(Ani, RatesAtEachThreshold) {
  const struct {
    uint32_t count1, count2, level;
  } rows[] = {
      {100, 50, 1},   // quiet: lowered
      {101, 0, 2},    {0, 51, 2},   {300, 150, 2},  // in between: unchanged
      {0, 151, 3},    {301, 0, 3},  // busy: raised
  };
  for (const auto& r : rows) {
    EnableOn(chan(2412, 1));
    ASSERT_EQ(2u, Level());
    Listen(1000, r.count1, r.count2);
    EXPECT_EQ(r.level, Level()) << r.count1 << "/" << r.count2;
  }
}

// The level stays in 0 to 9, and does not move while a level is fixed by override.
TEST_F(Ani, LevelsStayWithinZeroToNine) {
  EnableOn(chan(5180, 0));
  for (int i = 0; i < 3; ++i) Listen(1000, 0, 0);
  EXPECT_EQ(0u, Level());
  for (int i = 0; i < 12; ++i) Listen(1000, 5000, 5000);
  EXPECT_EQ(9u, Level());
  c_->levelOverride = 4;
  Listen(1000, 0, 0);
  EXPECT_EQ(9u, Level());
}

// Each level adds its row of offsets to the bases the reset found:
// PHY 0x110 bits 12-17 and 0x1c0 bits 6-11 (op 4), 0x40598 bits 1-7 and
// 8-14 (op 5) and 16-22 (op 14), 0x17c (op 15), 0x2274 bit 0 (op 9).
TEST_F(Ani, EachLevelProgramsItsRow) {
  const int32_t rows[10][5] = {  // op4, op9, op5, op14, op15
      {0, 1, 0, 0, 0},  {2, 1, 1, 0, 0},  {4, 1, 2, 0, 0},  {6, 1, 3, 0, 0},  {8, 1, 4, 0, 0},
      {10, 1, 5, 0, 0}, {12, 1, 6, 0, 0}, {14, 1, 7, 0, 0}, {16, 0, 8, 2, 4}, {18, 0, 9, 4, 8},
  };
  EnableOn(chan(5180, 0));
  for (uint32_t l = 0; l < 10; ++l) {
    halphy_ani_device_SetNoiseImmunityLevel(p_, l);
    SCOPED_TRACE(l);
    EXPECT_EQ((uint32_t)(10 + rows[l][0]), bits(reg(0x110), 12, 6));
    EXPECT_EQ((uint32_t)(5 + rows[l][0]), bits(reg(0x1c0), 6, 6));
    EXPECT_EQ((uint32_t)(20 + rows[l][2]), bits(reg(0x40598), 1, 7));
    EXPECT_EQ((uint32_t)(20 + rows[l][2]), bits(reg(0x40598), 8, 7));
    EXPECT_EQ((uint32_t)(30 + rows[l][3]), bits(reg(0x40598), 16, 7));
    EXPECT_EQ((uint32_t)(40 + rows[l][4]), reg(0x17c));
    EXPECT_EQ((uint32_t)rows[l][1], reg(0x2274) & 1);
    EXPECT_EQ(l, bits(*c_->current, 12, 4)) << "op 4's level in the word";
    EXPECT_EQ(l, bits(*c_->current, 8, 4)) << "op 5's level in the word";
    EXPECT_EQ((uint32_t)rows[l][1], bits(*c_->current, 17, 1));
  }
}

// A sleep of exactly 500 ms keeps the measurement; 501 ms or a pre-sleep
// time later than now restart it. Post-sleep re-arms the poll either way.
TEST_F(Ani, SleepsLongerThan500MsRestartTheMeasurement) {
  const struct {
    uint32_t sleep_ms;
    bool future, restart;
  } rows[] = {{500, false, false}, {501, false, true}, {10, true, true}};
  const std::string kRestart = "ANI: Ani restart due to morethan 500ms sleep time";
  for (const auto& r : rows) {
    EnableOn(chan(5180, 0));
    Listen(100, 0, 0);
    halphy_ani_PreSleep(p_);
    EXPECT_FALSE(Armed());
    if (r.future) c_->preSleepTimeMs = cmnos_get_time_ms() + 1000;
    sim::diag_clear();
    sim::clock_advance_us(1000ull * r.sleep_ms);
    halphy_ani_PostSleep(p_);
    EXPECT_EQ(r.restart, sim::diag_contains(kRestart)) << r.sleep_ms;
    EXPECT_TRUE(Armed());
  }
}

// After a host level in fixed mode the polls no longer move the level, and
// every reset applies the fixed level.
TEST_F(Ani, FixedModeKeepsTheHostLevel) {
  EnableOn(chan(5180, 0));
  halphy_ani_fixedMode = 1;
  halphy_ani_device_Control(p_, 7);
  EXPECT_EQ(7u, Level());
  EXPECT_EQ(10u + 14u, bits(reg(0x110), 12, 6));
  Listen(1000, 5000, 5000);
  Listen(1000, 0, 0);
  EXPECT_EQ(7u, Level());
  const halphy_channel other = chan(5500, 0);
  halphy_ani_device_AniReset(p_, 0, &other, 0);
  EXPECT_EQ(7u, Level());
}

// A reset with reason 0 (or only bit 16, the fast change) and saved bases
// keeps them; reason bit 18 re-reads only PHY 0x17c, bit 17 also 0x1c0,
// and a low reason bit all of them.
TEST_F(Ani, ResetReasonBitsChooseTheBasesReadAgain) {
  const struct {
    uint32_t reason;
    bool thr4, thr4_low, thr15;
  } rows[] = {{0, false, false, false},        {1u << 16, false, false, false}, {1u << 18, false, false, true},
              {1u << 17, false, true, true},  {1, true, true, true}};
  for (const auto& r : rows) {
    EnableOn(chan(5180, 0));  // the bases of the fixture saved
    set_reg(0x110, 3u << 12);
    set_reg(0x1c0, 4u << 6);
    set_reg(0x17c, 7);
    const halphy_channel c = chan(5180, 0);
    halphy_ani_device_AniReset(p_, 0, &c, r.reason);
    SCOPED_TRACE(r.reason);
    EXPECT_EQ(r.thr4 ? 3u : 10u, c_->baseThr4);
    EXPECT_EQ(r.thr4_low ? 4u : 5u, c_->baseThr4Low);
    EXPECT_EQ(r.thr15 ? 7u : 40u, c_->baseThr15);
    // level 0: the registers get the bases back
    EXPECT_EQ(r.thr15 ? 7u : 40u, reg(0x17c));
    set_reg(0x110, 10u << 12);
    set_reg(0x1c0, 5u << 6);
    set_reg(0x17c, 40);
    halphy_ani_device_AniReset(p_, 0, &c, 0xffff);  // the fixture's bases again
  }
}

// The poll runs and re-arms while the MAC is awake, and leaves the timer
// unarmed otherwise (until the next post-sleep).
TEST_F(Ani, PollRunsOnlyWhileTheMacIsAwake) {
  EnableOn(chan(5180, 0));
  EXPECT_TRUE(Armed());
  sim::clock_advance_us(801000);
  hw::mac::set_phy_err_counts(0, 0, 1000);
  halphy_ani_AniPoll(&c_->pollTimer, p_);
  EXPECT_TRUE(Armed());
  EXPECT_EQ(1u, Level());
  cmnos_timer_disarm(&c_->pollTimer);
  SetAwake(false);
  halphy_ani_AniPoll(&c_->pollTimer, p_);
  EXPECT_FALSE(Armed());
  halphy_ani_Enable(p_, 0);
  SetAwake(true);
  halphy_ani_AniPoll(&c_->pollTimer, p_);
  EXPECT_FALSE(Armed()) << "disabled";
}

// The poll re-arms itself for the host's period: a period of 0 (or one
// beyond 16 bits) is refused and the poll keeps the one it had, so it
// never comes due again at the instant it ran.
TEST_F(Ani, PollPeriodOfZeroIsRefused) {
  EnableOn(chan(5180, 0));
  halphy_ani_SetPollPeriod(p_, 400);
  for (uint32_t ms : {0u, 0x10000u}) {
    halphy_ani_SetPollPeriod(p_, ms);
    EXPECT_EQ(400u, c_->pollPeriodMs) << ms;
  }
  cmnos_timer_disarm(&c_->pollTimer);
  halphy_ani_AniPoll(&c_->pollTimer, p_);
  ASSERT_TRUE(Armed());
  EXPECT_EQ(sim::us_to_ticks(400000), c_->pollTimer.expiry - c_->pollTimer.timebase->now());
}

// Commands before the first reset have no channel word: they program
// nothing (and do not fault); on 5 GHz a CCK level is only logged; command
// 15 writes the two fixed maximum-immunity sets.
TEST_F(Ani, CommandsBeforeTheFirstResetAndTheMaximumSets) {
  halphy_ani_Enable(p_, 1);
  halphy_ani_device_Control(p_, 5);
  halphy_ani_device_SetImmunityLevel(p_, 3);
  EXPECT_EQ(10u, bits(reg(0x110), 12, 6));
  EXPECT_EQ(nullptr, c_->current);
  EnableOn(chan(5180, 0));
  halphy_ani_device_SetImmunityLevel(p_, 3);
  EXPECT_EQ(0, sim::fatal_count()) << "a CCK level on 5 GHz is only logged";

  set_reg(0x40598, 0x3fffffff);
  set_reg(0x2d0, 0);
  halphy_ani_device_Control(p_, 15);
  EXPECT_EQ(20u, bits(reg(0x110), 12, 6));
  EXPECT_EQ(20u, bits(reg(0x1c0), 6, 6));
  EXPECT_EQ(1u, reg(0x180) & 1);
  EXPECT_EQ(25u, bits(reg(0x40598), 16, 7));
  EXPECT_EQ(8u, bits(reg(0x40598), 1, 7));
  EXPECT_EQ(1u, reg(0x40598) & 1) << "bit 0 kept";
  EXPECT_EQ(120u, reg(0x17c));
  EXPECT_EQ(0u, reg(0x2274) & 1);
  EXPECT_EQ(32u, reg(0x188) & 0xff);
  EXPECT_EQ(0u, reg(0x2d0)) << "the host command's set leaves 0x2d0";
  set_reg(0x40598, 0);
  set_reg(0x2274, 1);
  halphy_ani_device_SetImmunityLevel(p_, 15);
  EXPECT_EQ(0xb4b40000u, reg(0x2d0) & 0xffff0000u);
  EXPECT_EQ(25u, bits(reg(0x40598), 16, 7));
  EXPECT_EQ(0u, bits(reg(0x40598), 1, 7)) << "the CCK command's set leaves operation 5";
  EXPECT_EQ(1u, reg(0x2274) & 1);
}

// Enable registers the noise immunity's own sleep callbacks once; the
// device attach's registration adds the generic PHY handler's, once.
TEST_F(Ani, SleepCallbacksRegisterOncePerKind) {
  halphy_ani_Enable(p_, 1);
  halphy_ani_Enable(p_, 0);
  halphy_ani_Enable(p_, 1);
  halphy_ani_RegisterSleepCallbacks(p_, 1);
  halphy_ani_RegisterSleepCallbacks(p_, 1);
  ASSERT_EQ(4u, g_clients.size());
  const struct {
    uint32_t event;
    const char* name;
  } want[] = {{0, "ANI pre sleep"}, {3, "ANI post sleep"}, {0, "halphy pre sleep"}, {3, "halphy post sleep"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(0u, g_clients[i].mac);
    EXPECT_EQ(want[i].event, g_clients[i].event);
    EXPECT_EQ(want[i].name, g_clients[i].name);
  }
}

// The channel words: 5925 MHz (index 42 by the MAC's mapping) shares the
// table's last word, index 41, with 5905 MHz and the other 5 GHz
// frequencies; a phy without a context has none.
TEST_F(Ani, ChannelWordsAndTheTopOfTheUpperBand) {
  EnableOn(chan(2412, 1));
  const uint32_t* top = halphy_ani_GetChannelAniState(0, 5925, 0);
  ASSERT_NE(nullptr, top);
  EXPECT_EQ(halphy_ani_GetChannelAniState(0, 5000, 0), top);
  EXPECT_EQ(halphy_ani_GetChannelAniState(0, 5905, 0), top);
  EXPECT_EQ(halphy_ani_GetChannelAniState(0, 5885, 0) + 1, top);
  EXPECT_EQ(c_->current, halphy_ani_GetChannelAniState(0, 2412, 1));
  EXPECT_EQ(2u, HALPHY_ANI_WORD_LEVEL.get(*halphy_ani_GetChannelAniState(0, 2412, 1)));
  EXPECT_EQ(nullptr, halphy_ani_GetChannelAniState(1, 2412, 1));
}

}  // namespace
